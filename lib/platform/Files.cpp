#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Errors.h"

namespace platform {

namespace {

// strerror_r comes in two flavours; both are handled without caring which one the headers chose.
[[maybe_unused]] const char* errorTextOf(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* errorTextOf(const char* result, const char*) {
    return result;
}

EFCreateError createError(const std::string& target, int errorNumber) {
    return EFCreateError("Cannot create file \"" + target + "\". " + systemErrorText(errorNumber));
}

// Makes the names in a folder durable; a folder that cannot be synced loses nothing written.
void syncDirectory(const std::string& directory) {
    const int fd = open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Without replacing, the name is taken in one step (no window in which another file could appear
// under it); a file system without that rename gets a hard link, which fails the same way.
int renameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

}  // namespace

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameNoReplace(from.c_str(), to.c_str()) != 0) return false;
    syncDirectory(directoryOf(to));
    return true;
}

std::string executableDirectory() {
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size()) {
            const std::string path(buffer.data(), static_cast<std::size_t>(length));
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool directoryExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string directoryOf(std::string_view path) {
    const auto last = path.find_last_of("/\\:");
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string withTrailingDelimiter(std::string_view path) {
    std::string result(path);
    if (result.empty() || (result.back() != '/' && result.back() != '\\')) result += '/';
    return result;
}

std::string systemErrorText(int errorNumber) {
    char buffer[256] = {};
    const char* text = errorTextOf(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') return "Error " + std::to_string(errorNumber);
    return text;
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : targetPath_(std::move(targetPath)) {
    const std::string directory = directoryOf(targetPath_);
    // The process id keeps two runs that write the same file at once from sharing (and removing)
    // one temporary file: each commits its own whole file, the later one replacing the earlier.
    temporaryPath_ = directory + "." + targetPath_.substr(directory.size()) + "." +
                     std::to_string(getpid()) + ".tmp";

    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = open(temporaryPath_.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by a crashed run that had the same process id.
        if (unlink(temporaryPath_.c_str()) == 0) fd = open(temporaryPath_.c_str(), flags, 0644);
        else errno = EEXIST;
    }
    if (fd < 0) throw createError(targetPath_, errno);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporaryPath_.c_str());
        throw createError(targetPath_, error);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

void AtomicFileWriter::discard() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!committed_ && !kept_ && !temporaryPath_.empty()) unlink(temporaryPath_.c_str());
}

void AtomicFileWriter::write(std::string_view bytes) {
    if (file_ == nullptr) throw EInOutError(systemErrorText(EBADF));
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        const int error = errno != 0 ? errno : EIO;
        throw EInOutError(systemErrorText(error));
    }
}

void AtomicFileWriter::finish() {
    if (finished_) return;
    if (file_ == nullptr) throw EInOutError(systemErrorText(EBADF));
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) {
        const int error = errno;
        throw EInOutError(systemErrorText(error));
    }
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        const int error = errno;
        throw EInOutError(systemErrorText(error));
    }
    finished_ = true;
    // Its name too, so that a file that is to be kept survives a crash before commit().
    syncDirectory(directoryOf(temporaryPath_));
}

void AtomicFileWriter::commit() {
    putInPlace(true);
}

void AtomicFileWriter::commitWithoutReplacing() {
    putInPlace(false);
}

void AtomicFileWriter::putInPlace(bool replace) {
    if (committed_) return;
    finish();
    const int result = replace ? std::rename(temporaryPath_.c_str(), targetPath_.c_str())
                               : renameNoReplace(temporaryPath_.c_str(), targetPath_.c_str());
    if (result != 0) {
        const int error = errno;
        if (!kept_) unlink(temporaryPath_.c_str());
        throw createError(targetPath_, error);
    }
    committed_ = true;
    syncDirectory(directoryOf(targetPath_));
}

}  // namespace platform
