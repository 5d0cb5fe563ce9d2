// Loading a chart from a file, choosing the reader by extension and first character.
#include "score/load/load.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <cstring>
#if defined(_WIN32)
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "score/sus.h"
#include "score_json/score_json.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace qs {
namespace {

// The few calls the reading needs: POSIX descriptors, or the Windows C runtime's
// (whose names are wide, so a UTF-8 path reaches any folder). Both set errno.
#if defined(_WIN32)
std::string error_text(int code) {
    char buffer[256] = {0};
    return strerror_s(buffer, sizeof buffer, code) == 0 ? std::string(buffer) : std::string("Unknown error");
}
int open_for_reading(const std::string& path) {
    std::filesystem::path name;
    try {
        name = std::filesystem::path(std::u8string(path.begin(), path.end()));
    } catch (const std::exception&) {  // not UTF-8: no such name can exist
        errno = ENOENT;
        return -1;
    }
    return ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
// The size of a regular file, nothing for anything else.
std::optional<std::uint64_t> regular_size(int fd) {
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}
long long read_some(int fd, char* into, std::size_t count) {
    return ::_read(fd, into, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}
void close_file(int fd) { ::_close(fd); }
#else
// strerror_r comes in two flavours; both end up here.
[[maybe_unused]] std::string pick_error_text(const char* result, const char*) { return result; }
[[maybe_unused]] std::string pick_error_text(int result, const char* buffer) {
    return result == 0 ? std::string(buffer) : std::string("Unknown error");
}
std::string error_text(int code) {
    char buffer[256] = {0};
    return pick_error_text(strerror_r(code, buffer, sizeof buffer), buffer);
}
int open_for_reading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
std::optional<std::uint64_t> regular_size(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}
long long read_some(int fd, char* into, std::size_t count) { return ::read(fd, into, count); }
void close_file(int fd) { ::close(fd); }
#endif

Failure os_error(int code) { return Failure{FailureKind::os, os_error_text(code)}; }

Failure not_text(std::string message) { return Failure{FailureKind::not_text, std::move(message)}; }

// Closes the descriptor on every path out of the read.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) close_file(fd);
    }
};

// The extension of the path's last component, as a path library reports it: trailing
// separators and "." components are ignored; "..", a root or an empty path have none;
// a name whose only dot is its first character has none. Windows separates with
// backslashes too.
#if defined(_WIN32)
constexpr std::string_view SEPARATORS = "/\\";
#else
constexpr std::string_view SEPARATORS = "/";
#endif
std::optional<std::string_view> path_extension(std::string_view path) {
    std::string_view last;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find_first_of(SEPARATORS, pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(pos, slash - pos);
        if (!part.empty() && part != ".") last = part;
        pos = slash + 1;
    }
    if (last.empty() || last == "..") return std::nullopt;
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return last.substr(dot + 1);
}

}  // namespace

bool is_json_extension(std::string_view path) {
    auto ext = path_extension(path);
    return ext && text::equals_ascii_lower(*ext, "json");
}

std::string os_error_text(int code) {
    return error_text(code) + " (os error " + std::to_string(code) + ")";
}

std::string too_large_text(std::size_t limit) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    const std::string amount =
        limit % mib == 0 && limit > 0 ? std::to_string(limit / mib) + " MiB" : std::to_string(limit) + " bytes";
    return error_text(EFBIG) + ": more than " + amount +
           " (os error " + std::to_string(EFBIG) + ")";
}

Result<std::string, Failure> read_text_file(std::string_view path, std::size_t limit) {
    using R = Result<std::string, Failure>;
    if (path.find('\0') != std::string_view::npos)
        return R::failure(not_text("file name contained an unexpected NUL byte"));
    std::string data;
    {
        FileDescriptor file;
        file.fd = open_for_reading(std::string(path));
        if (file.fd < 0) return R::failure(os_error(errno));
        std::size_t first = 65536;
        const std::optional<std::uint64_t> size = regular_size(file.fd);
        if (size && *size > 0) {
            if (*size > limit) return R::failure(Failure{FailureKind::os, too_large_text(limit)});
            first = static_cast<std::size_t>(*size) + 1;  // the whole file, then the end
        }
        // Read straight into the text's free room, doubling it when full, so a device
        // gives its limit in few steps; never more than one byte past the limit.
        data.reserve(std::min(first, limit + 1));
        while (true) {
            const std::size_t at = data.size();
            std::size_t want = data.capacity() - at;
            if (want == 0) {
                want = std::max<std::size_t>(at, 65536);
                // A last step too small to double into would make the text twice its limit.
                if (limit + 1 - at < 2 * want) want = limit + 1 - at;
            }
            want = std::min(want, limit + 1 - at);
            if (at + want > data.capacity()) data.reserve(at + want);
            data.resize(at + want);
            const long long n = read_some(file.fd, data.data() + at, want);
            const int error = errno;
            data.resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
            if (n < 0) {
                if (error == EINTR) continue;
                return R::failure(os_error(error));
            }
            if (n == 0) break;
            if (data.size() > limit) return R::failure(Failure{FailureKind::os, too_large_text(limit)});
        }
    }  // closed here, before the text is checked or parsed
    if (!text::is_valid_utf8(data)) return R::failure(not_text("stream did not contain valid UTF-8"));
    return data;
}

bool looks_like_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the readers skip it too
    std::string_view rest = text::trim_start(text);
    return !rest.empty() && (rest.front() == '{' || rest.front() == '[');
}

Result<Score, Failure> open_score(std::string_view path) {
    auto file = read_text_file(path);
    if (!file.ok()) return Result<Score, Failure>::failure(file.error());
    const std::string& text = file.value();
    if (is_json_extension(path) || looks_like_json(text)) return read_chart_json(text);
    return read_sus(text);
}

Result<Score, Failure> open_sus_file(std::string_view path) {
    auto file = read_text_file(path);
    if (!file.ok()) return Result<Score, Failure>::failure(file.error());
    return read_sus(file.value());
}

Result<Score, Failure> open_json_file(std::string_view path) {
    auto file = read_text_file(path);
    if (!file.ok()) return Result<Score, Failure>::failure(file.error());
    return read_chart_json(file.value());
}

Result<Score, Failure> load_score_text(std::string_view text) {
    if (looks_like_json(text)) return read_chart_json(text);
    return read_sus(text);
}

}  // namespace qs
