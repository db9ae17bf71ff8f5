// transfer_counters.cpp - reading a transfer's progress from outside it.
#include "transfer_counters.h"

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace {

// The read position of the first descriptor of this process open on the
// file; none while there is none.
std::optional<uint64_t> ReadPositionOf(const std::filesystem::path& file) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (linkError || target != file) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        uint64_t value = 0;
        while (info >> key >> value) {
            if (key == "pos:") return value;
        }
    }
    return std::nullopt;
}

constexpr auto kClockSlack = std::chrono::milliseconds(50);

std::chrono::system_clock::time_point ModifiedAt(const struct stat& st) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

template <typename T>
T LoadShared(const T& field) {
    // Written by a session thread while it is read here.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

}  // namespace

std::optional<uint64_t> LocalFileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

TransferCounter CountFileGrowth(std::string path, std::optional<uint64_t> nTotal) {
    // A file that was there before counts only once the transfer has
    // written it; the file system's clock may run a tick behind this one.
    const auto since = std::chrono::system_clock::now() - kClockSlack;
    return [path = std::move(path), nTotal, since, last = uint64_t{0}]() mutable {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ModifiedAt(st) >= since) {
            last = static_cast<uint64_t>(st.st_size);
        }
        return TransferCount{.nDone = last, .nTotal = nTotal};
    };
}

TransferCounter CountFileReading(std::string path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) canonical = path;
    const std::optional<uint64_t> nTotal = LocalFileLength(path);
    return [canonical, nTotal, last = uint64_t{0}]() mutable {
        if (const std::optional<uint64_t> position = ReadPositionOf(canonical)) last = std::max(last, *position);
        return TransferCount{.nDone = last, .nTotal = nTotal};
    };
}

TransferCounter CountWorkArea(const TWorkArea& area) {
    return [&area] {
        TransferCount count;
        if (LoadShared(area.bProgressActive) != 0) {
            count.nDone = LoadShared(area.qwBytesDone);
            count.nTotal = LoadShared(area.qwBytesTotal);
        }
        return count;
    };
}
