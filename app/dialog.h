#pragma once
// The one window: an e-reader picture whose screen holds the fields of a conversion.
#include "convert/driver.h"
#include "base/version.h"

#include "convert/bookrun.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFutureWatcher>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class Label;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QMimeData;
class QMouseEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QPaintEvent;
class QPushButton;
class QResizeEvent;
class QSizeGrip;
class QTextBrowser;

namespace morvela {
struct BookOptions;
}

// Registers the compiled-in pictures (icon, frame, close cross); safe to call often.
void initArtwork();
// The program's icon at every size it is drawn at.
QIcon applicationIcon();

class Dialog : public QDialog {
    Q_OBJECT
public:
    Dialog();
    ~Dialog() override;

    // The build this is; the update check offers anything above it.
    static constexpr int buildNumber = morvela::kBuildNumber;

    // What formatBox offers, as the settings file names them.
    static constexpr const char *bookFormatPlain = "EPUB2";
    static constexpr const char *bookFormatStoreReady = "EPUB2Strict";
    static constexpr const char *bookFormatEpub3 = "EPUB3";

    // home folder + "/Morvela/config.xml"
    static QString configPath();
    // The maker's web site: MORVELA_UPDATE_HOST from the environment, else the build's.
    static QString updateHost();
    // Off when the user turned it off or MORVELA_NO_UPDATE_CHECK is set: no connection then.
    bool updateCheckWanted() const;

    // Seams for the outside world, so tests can drive the window without real
    // dialogs, conversions or a browser. The defaults do the real thing. The converter
    // runs on a worker thread, away from the window.
    using FileChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &start, const QString &filter)>;
    using Converter = std::function<morvela::ConvertResult(const std::string &odtPath, const std::string &epubPath,
                                                           morvela::BookOptions *options)>;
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
    // The book's form, by the names kept in the settings file (bookFormat* above).
    QComboBox *formatBox = nullptr;
    QPushButton *convertButton = nullptr;
    QCheckBox *updateCheckBox = nullptr;
    // Under the last row: what the last conversion wrote, or why it did not, until the next.
    QTextBrowser *resultLine = nullptr;
    QString kindlegenOutput; // of the last run, shown by the result line's "details" link
    QPoint dragOffset;
    QNetworkAccessManager *networkManager = nullptr;
    QNetworkReply *versionReply = nullptr;

    // The document to convert: the file argument, a drop, or the "Open .odt" chooser.
    void chooseDocument(const QString &path);
    // The .odt a drag carries (one local file), else empty.
    static QString droppedDocument(const QMimeData *mime);
    bool isConverting() const;

public slots:
    // Escape: QDialog hides the window without a close event, so save here too.
    void reject() override;

signals:
    // After each write of the settings file.
    void configSaved();
    // A conversion's result is on the result line and Convert is enabled again.
    void conversionFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void openOdt();
    bool saveEbook();
    bool findkindlegen();
    void selectCover();
    void donate();
    void help();
    void quit();
    void downloadLatest();
    void readConfig();
    void saveConfig();
    void closeEvent(QCloseEvent *event) override;
    void downloaded();
    void conversionDone();
    void resultLinkClicked(const QUrl &link);

private:
    // What to do once the running conversion is over: a way out asked for meanwhile.
    enum class Exit { None, Close, Quit, Reject };
    Exit pendingExit = Exit::None;
    QFutureWatcher<morvela::BookRun> *conversion = nullptr;
    QString resultFolder; // the folder the "open folder" link opens
    QPixmap framePicture;
    qreal framePictureRatio = 0;
    QPushButton *openButton = nullptr;
    QPushButton *quitButton = nullptr;
    QSizeGrip *sizeGrip = nullptr;
    // Convert had the focus when it was pressed; it gets it back when the books are made.
    bool convertHadFocus = false;
    // Keys found in the settings file, so a key it never had is not added unchanged.
    QStringList keysRead;

    // A row of the grid: a button, box or caption, and the field beside it, if any.
    struct Row {
        QWidget *left;
        QWidget *right = nullptr;
    };
    using Rows = std::vector<Row>;
    // The constructor's steps. Each add*Rows builds one group of the grid's rows, top to
    // bottom, and appends them.
    void useRealWorld();
    void addVersionRows(Rows &rows);
    void addBookRows(Rows &rows);
    void addOptionRows(Rows &rows);
    void addOutputRows(Rows &rows);
    void addDonateRow(Rows &rows);
    void buildUpdateCheck();
    void buildResultLine();
    void buildBezelControls();
    void layOut(const Rows &rows);
    void orderStops(const Rows &rows);
    void connectKeysAndDrops();
    void fitWindow();

    // The result line shows paragraphs of plain text and, after them, links (href, caption).
    void showResult(const QStringList &lines, const QList<QPair<QString, QString>> &links = {});
    void showKindlegenOutput();
    void deferExit(Exit exit);
    void startUpdateCheck();
    void openPage(const QString &path);
    void fillFromDocument(const QString &path);
    void chooseDefaultButton();
    void placeOnBezels();
};
