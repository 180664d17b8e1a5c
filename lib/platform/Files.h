#pragma once
// The file system as the program needs it. Paths are UTF-8 and go to the file system as they are.

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// The folder of the running program (its real path, not the working folder), ending with "/".
std::string executableDirectory();

bool fileExists(const std::string& path);       // a regular file (or a link to one)
bool directoryExists(const std::string& path);  // a directory (or a link to one)

// The directory part of a path: up to and including its last "/", "\" or ":" (empty when none).
std::string directoryOf(std::string_view path);

// The path followed by "/" unless it already ends with "/" or "\".
std::string withTrailingDelimiter(std::string_view path);

// Gives the file `from` the name `to` unless a file of that name exists (never replaced), and
// makes the new name durable. False, with errno set, when it could not.
bool renameWithoutReplacing(const std::string& from, const std::string& to);

// The operating system's description of an error number.
std::string systemErrorText(int errorNumber);

// Writes a file under a hidden temporary name in the target's folder ("." + name + "." + process
// id + ".tmp", created exclusively) and puts it in place of the target only at commit(). Until
// then nothing appears under the target's name; a writer destroyed without commit() removes its
// temporary file, unless keep() was called.
// A temporary file that cannot be created, or a target that cannot be replaced, throws
// EFCreateError "Cannot create file \"<target>\". <system description>"; a failing write, flush
// or close throws EInOutError.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string targetPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    // Flushes the file to disk and closes it, still under its temporary name: a full disk or an
    // exceeded quota often shows only here. Nothing can be written afterwards.
    void finish();
    // From now on the temporary file outlives the writer, also when commit() fails: for a file
    // that something already committed elsewhere counts on, and that is better kept under the
    // temporary name than lost.
    void keep() noexcept { kept_ = true; }
    // Finishes the file when not done yet, then puts it in place of the target.
    void commit();
    // As commit(), but a file already under the target's name stays as it is: EFCreateError
    // ("File exists"), and the temporary file is removed unless kept.
    void commitWithoutReplacing();

    const std::string& targetPath() const noexcept { return targetPath_; }
    const std::string& temporaryPath() const noexcept { return temporaryPath_; }

private:
    void discard() noexcept;
    void putInPlace(bool replace);
    std::string targetPath_;
    std::string temporaryPath_;
    std::FILE* file_ = nullptr;
    bool finished_ = false;
    bool kept_ = false;
    bool committed_ = false;
};

}  // namespace platform
