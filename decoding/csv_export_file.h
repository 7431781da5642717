#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace wod {

// Where an export's text goes: Write() as it is made, Commit() once it is whole (returns the
// size written). Throws DecodeFailure.
class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual void Write(const char* bytes, std::size_t size) = 0;
    // Throws when the export was given up while it yielded.
    virtual void CheckNotDiscarded() const {}
    virtual qint64 Commit() = 0;
};

// An export file written in full before it replaces the earlier one: the text goes to a new
// unnamed file in the export's folder (a hidden named one where the file system has no unnamed
// files), which Commit() names and renames over the export. Until then the earlier export stays
// as it was, and a CsvExportFile that ends uncommitted (a failure thrown through it) leaves no
// temporary file. No sync to disk: an export needs to be whole, not durable. Throws
// DecodeFailure.
//
// The path is looked at first, and only a regular file is ever replaced:
// - a symbolic link stays: the file it leads to is replaced, in that file's own folder (a link
//   to a name not there creates that name). A link is followed only when it belongs to the
//   caller or to root, or does not sit in a sticky world-writable folder (the kernel's
//   protected-symlinks rule), at every step of a chain of links; otherwise error 75;
// - a character device or a FIFO is refused with error 75, or, with Streams::WrittenThrough,
//   written through as it comes (nothing to replace, nothing left behind); opening a FIFO waits
//   for its reader;
// - a folder, a block device or a socket is refused with error 75.
class CsvExportFile : public ExportSink {
public:
    // What a character device or a FIFO at the export's path is to the export.
    enum class Streams { Refused, WrittenThrough };
    // What the caller knows of the export's path: nothing; that a look just now found nothing
    // there (a new export is then linked straight in under its own name once complete, which
    // never replaces what came there meanwhile: that is looked at then, by the rules above); or
    // that it found a regular file, no link (replaced as such, without another look).
    enum class Seen { Unknown, Absent, RegularFile };

    explicit CsvExportFile(const QString& exportPath, Streams streams = Streams::Refused,
                           Seen seen = Seen::Unknown);
    // Throws what the constructor would throw for the path, opening nothing.
    static void CheckPath(const QString& exportPath, Streams streams = Streams::Refused);
    // An export written through to standard output.
    static std::unique_ptr<CsvExportFile> ToStandardOutput();
    ~CsvExportFile() override;
    CsvExportFile(const CsvExportFile&) = delete;
    CsvExportFile& operator=(const CsvExportFile&) = delete;

    void Write(const char* bytes, std::size_t size) override;
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    // Returns the size written.
    qint64 Commit() override;

    // Throws when DiscardAll() removed this file while the export yielded.
    void CheckNotDiscarded() const override;

    // Whether a write failed because the reader of the pipe written through had gone (EPIPE).
    bool ReaderStopped() const { return readerStopped_; }

    // Removes the temporary file of every export still being written. Safe to call from any
    // thread.
    static void DiscardAll();
    // The same, then ends the process by signal (as its default action does), so that no
    // export of another thread can leave a temporary file in between.
    [[noreturn]] static void DiscardAllAndRaise(int signal);

    // Whether exports may use unnamed files where the file system has them (the default); off,
    // every export takes the named temporary file that is otherwise the fallback (tests).
    static void AllowUnnamedFiles(bool allowed);

    // Whether a temporary file may exist now. Safe to call from a signal handler, so that one
    // can tell whether ending the process at once would leave such a file behind.
    static bool AnyPending();

private:
    struct ThroughDescriptor {
        int Fd;
    };
    explicit CsvExportFile(ThroughDescriptor through);
    void Discard();
    // Names the unnamed file under a hidden name and renames it over the export.
    void CommitThroughTemporary();

    std::string exportPath_;
    std::string folder_;
    std::string name_;
    std::string tempPath_;
    int fd_ = -1;
    std::size_t written_ = 0;
    bool unnamed_ = false;
    bool committing_ = false;
    bool linkStraightIn_ = false;  // a new export: linked in under its own name
    std::atomic<bool> discarded_ = false;
    bool through_ = false;  // written straight into a stream: no temporary file
    bool readerStopped_ = false;
};

}  // namespace wod
