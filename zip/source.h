#pragma once
// The source document's archive, read through minizip: any zip, its members found by name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvela {

class ByteStream;
class GrowingText;

// Why a member could not be read.
enum class MemberStatus { Ok, Missing, Damaged, TooLarge, Encrypted };

struct Member {
    MemberStatus status = MemberStatus::Missing;
    std::string storedName; // the name as the archive stores it
    std::string data;
};

class ZipSource {
public:
    // Hostile archives lie about sizes, so reading never trusts the header:
    // each member is read in chunks to its end, up to this bound.
    static constexpr uint64_t kMemberLimit = 512ull << 20;
    // All members of one conversion together, each counted once however often it is read;
    // reading members again has a limit of this size of its own (a picture referenced many
    // times is read many times).
    static constexpr uint64_t kTotalLimit = 4ull << 30;
    // The directory's index, about 150 bytes a member: some 700,000 members, far more than
    // any document has; an archive with more is refused (each member too large).
    static constexpr uint64_t kIndexLimit = 128ull << 20;

    // The limits are lowered only by tests.
    explicit ZipSource(uint64_t totalLimit = kTotalLimit, uint64_t indexLimit = kIndexLimit);
    ~ZipSource();
    ZipSource(const ZipSource &) = delete;
    ZipSource &operator=(const ZipSource &) = delete;

    bool open(const std::string &path);
    // A document that is no archive, its members already read (a flat document split up);
    // read() and stream() copy them, within the bounds they were read under.
    void openMembers(std::vector<Member> members);
    bool isOpen() const;
    // Member names are matched without regard to the case of ASCII letters.
    bool contains(const std::string &name);
    Member read(const std::string &name);
    // True when stream() can read a member on another thread while this reader is used.
    bool canStream() const;
    // Reads a member into out through a handle of its own, finishing out at the end
    // (also on failure); the member's data stays empty.
    Member stream(const std::string &name, GrowingText &out);
    // Reads a member from its start, a piece at a time, through a handle of its own (as
    // stream() does); the pieces end early where the member is damaged or too large.
    // Null when the member cannot be opened.
    std::unique_ptr<ByteStream> readInPieces(const std::string &name);
    // True when some member of the archive is encrypted.
    bool anyEncrypted();

private:
    struct Impl;
    class Pieces;
    std::unique_ptr<Impl> d;
};

} // namespace morvela
