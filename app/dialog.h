#pragma once
// The one window: an e-reader picture whose screen holds the fields of a conversion.
#include "epub/driver.h"
#include "epub/version.h"

#include <QCloseEvent>
#include <QDialog>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class Label;
class QCheckBox;
class QLineEdit;
class QMouseEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QPaintEvent;
class QPushButton;

namespace morvela {
struct BookOptions;
}

// Registers the compiled-in pictures (icon, frame, close cross); safe to call often.
void initArtwork();

class Dialog : public QDialog {
    Q_OBJECT
public:
    Dialog();
    ~Dialog() override;

    // The build this is; the update check offers anything above it.
    static constexpr int buildNumber = morvela::kBuildNumber;

    // home folder + "/Morvela/config.xml"
    static QString configPath();
    // The maker's web site: MORVELA_UPDATE_HOST from the environment, else the build's.
    static QString updateHost();

    // Seams for the outside world, so tests can drive the window without real
    // dialogs, conversions or a browser. The defaults do the real thing.
    using FileChooser = std::function<QString(QWidget *parent, const QString &caption,
                                              const QString &start, const QString &filter)>;
    using Converter = std::function<morvela::ConvertResult(
        const std::string &odtPath, const std::string &epubPath, morvela::BookOptions *options)>;
    using UrlOpener = std::function<void(const QUrl &url)>;
    FileChooser chooseFile; // empty result = cancelled
    Converter convert;
    UrlOpener openUrl;

    Label *versionLabel = nullptr;
    QPushButton *downloadButton = nullptr;
    Label *odtFileLabel = nullptr;
    Label *kindlegenLabel = nullptr;
    Label *coverLabel = nullptr;
    QLineEdit *titleEdit = nullptr;
    QLineEdit *authorEdit = nullptr;
    QLineEdit *isbnEdit = nullptr;
    QLineEdit *publisherEdit = nullptr;
    QCheckBox *embedFontsBox = nullptr;
    QCheckBox *headingImagesBox = nullptr;
    QCheckBox *dropCapImagesBox = nullptr;
    QPushButton *convertButton = nullptr; // failures are shown over it
    QPoint dragOffset;
    QNetworkAccessManager *networkManager = nullptr;
    QNetworkReply *versionReply = nullptr;

public slots:
    // Escape: QDialog hides the window without a close event, so save here too.
    void reject() override;

signals:
    // After each write of the settings file.
    void configSaved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void openOdt();
    bool saveEbook();
    bool findkindlegen();
    void selectCover();
    void enableH1Size();
    void donate();
    void help();
    void quit();
    void downloadLatest();
    void readConfig();
    void saveConfig();
    void closeEvent(QCloseEvent *event) override;
    void downloaded();

private:
    void startUpdateCheck();
    void openPage(const QString &path);
    void showNotice(QWidget *over, const QString &text);
    void fillFromDocument(const QString &path);
    // What fillFromDocument last put into the Title and Author fields.
    QString filledTitle;
    QString filledAuthor;
};
