#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace wod {

// An export file written in full before it replaces the earlier one: the text goes to a new
// temporary file in the export's folder, which is renamed over the export by Commit(). Until
// then the earlier export stays as it was, and a CsvExportFile that ends uncommitted (a failure
// thrown through it) removes its temporary file. No sync to disk: an export needs to be whole,
// not durable. Throws DecodeFailure.
class CsvExportFile {
public:
    explicit CsvExportFile(const QString& exportPath);
    ~CsvExportFile();
    CsvExportFile(const CsvExportFile&) = delete;
    CsvExportFile& operator=(const CsvExportFile&) = delete;

    void Write(const char* bytes, std::size_t size);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    void Commit();

    // Throws when DiscardAll() removed this file while the export yielded.
    void CheckNotDiscarded() const;

    // Removes the temporary file of every export still being written.
    static void DiscardAll();

    // Whether a temporary file may exist now. Safe to call from a signal handler, so that one
    // can tell whether ending the process at once would leave such a file behind.
    static bool AnyPending();

private:
    void Discard();

    std::string exportPath_;
    std::string tempPath_;
    int fd_ = -1;
    bool discarded_ = false;
};

}  // namespace wod
