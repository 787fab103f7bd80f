#include "platform/user_data_copy.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const char* suffix) {
  const std::string t(suffix);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::string Utf8(const fs::path& p) {
  std::string s = p.generic_string();
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// A folder that is a link or a mount point is not walked.
bool IsWalkableFolder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(st)) return false;
  // A mount point sits on another device than its parent.
  struct stat self {}, parent {};
  const fs::path up = fs::absolute(folder, ec) / "..";
  if (::stat(folder.c_str(), &self) == 0 && ::stat(up.c_str(), &parent) == 0 && self.st_dev != parent.st_dev) {
    return false;
  }
  return true;
}

// Walks the folder in directory order, calling onFile for every regular file and onFolder for
// every subfolder that is not an artifact. Returns false when the walk could not start or a step
// failed.
template <typename OnFile, typename OnFolder>
bool Walk(const fs::path& folder, OnFile onFile, OnFolder onFolder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  const fs::recursive_directory_iterator end;
  while (it != end) {
    const fs::directory_entry& entry = *it;
    const std::string rel = Utf8(entry.path().lexically_relative(folder));
    std::error_code sec;
    const fs::file_status st = entry.symlink_status(sec);
    if (!sec && fs::is_directory(st)) {
      if (IsCopyArtifact(rel)) {
        it.disable_recursion_pending();
      } else {
        onFolder(rel);
      }
    } else if (!sec && fs::is_regular_file(st)) {
      if (!IsCopyArtifact(rel)) onFile(rel);
    }
    it.increment(ec);
    if (ec) return false;
  }
  return true;
}

}  // namespace

bool IsCopyArtifact(const std::string& relativePath) {
  if (relativePath == kIncompleteCopyMarker) return true;
  const std::size_t slash = relativePath.rfind('/');
  const std::string last = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
  return last == ".port_write_test" || EndsWith(last, ".partial") || EndsWith(last, ".part") ||
         EndsWith(last, ".zkcopy");
}

std::vector<std::string> ListFolderFiles(const std::string& folder, std::uint8_t* listingFailed) {
  std::vector<std::string> files;
  const fs::path root(folder);
  if (!IsWalkableFolder(root)) return files;
  const bool ok = Walk(root, [&](const std::string& rel) { files.push_back(rel); }, [](const std::string&) {});
  if (!ok && listingFailed) *listingFailed = 1;
  return files;
}

FolderStatsResult FolderStats(const std::string& folder) {
  FolderStatsResult stats;
  for (const std::string& rel : ListFolderFiles(folder)) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(folder) / rel, ec);
    if (!ec) stats.totalBytes += size;
    ++stats.fileCount;
  }
  return stats;
}

bool FolderHasFiles(const std::string& folder) { return !ListFolderFiles(folder).empty(); }

bool IsCopyComplete(const std::string& folder) {
  std::error_code ec;
  const bool exists = fs::exists(fs::path(folder) / kIncompleteCopyMarker, ec);
  return ec || !exists;
}

bool CopyUserFolder(const std::string& source, const std::string& destination, CopyProgress& progress,
                    std::string& error, bool skipUpToDate) {
  const fs::path src(source), dst(destination);
  std::error_code ec;
  fs::create_directories(dst, ec);

  const fs::path marker = dst / kIncompleteCopyMarker;
  {
    std::ofstream m(marker, std::ios::binary | std::ios::trunc);
    if (!m) {
      error = "Could not write to " + destination;
      return false;
    }
  }

  constexpr std::size_t kBufferSize = 1048576;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);

  std::uint8_t listingFailed = 0;
  const std::vector<std::string> files = ListFolderFiles(source, &listingFailed);
  if (listingFailed) {
    error = "Could not read all of " + source + " (a folder could not be listed).";
    return false;
  }

  for (const std::string& rel : files) {
    const fs::path from = src / rel;
    const fs::path to = dst / rel;
    if (skipUpToDate) {
      std::error_code e1, e2, e3, e4;
      const auto srcSize = fs::file_size(from, e1);
      const auto dstSize = fs::file_size(to, e2);
      const auto srcTime = fs::last_write_time(from, e3);
      const auto dstTime = fs::last_write_time(to, e4);
      if (!e1 && !e2 && srcSize == dstSize && !e3 && !e4 && !(dstTime < srcTime)) {
        progress.filesDone.fetch_add(1);
        continue;
      }
    }
    fs::create_directories(to.parent_path(), ec);
    const fs::path temp = fs::path(to.string() + ".zkcopy");
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = in ? std::fopen(temp.c_str(), "wb") : nullptr;
    if (!in || !out) {
      error = in ? "Could not write " + Utf8(to) : "Could not read " + Utf8(from);
      if (in) std::fclose(in);
      fs::remove(temp, ec);
      return false;
    }
    bool writeFailed = false;
    for (;;) {
      if (progress.cancel.load()) {
        std::fclose(in);
        std::fclose(out);
        fs::remove(temp, ec);
        error = "Cancelled.";
        return false;
      }
      const std::size_t n = std::fread(buffer.get(), 1, kBufferSize, in);
      if (n == 0) break;
      if (std::fwrite(buffer.get(), 1, n, out) != n) {
        writeFailed = true;
        break;
      }
      progress.bytesCopied.fetch_add(n);
    }
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (std::fclose(out) != 0) writeFailed = true;
    if (readFailed || writeFailed) {
      fs::remove(temp, ec);
      error = "Writing " + Utf8(to) + " failed (is the storage full?)";
      return false;
    }
    fs::rename(temp, to, ec);
    if (ec) {
      fs::remove(temp, ec);
      error = "Could not replace " + Utf8(to);
      return false;
    }
    progress.filesDone.fetch_add(1);
  }

  if (!fs::remove(marker, ec) || ec) {
    error = "Could not finish the copy in " + destination;
    return false;
  }
  return true;
}

void RemoveFolderContents(const std::string& folder, const std::function<bool(const std::string&)>& keep) {
  const fs::path root(folder);
  std::error_code ec;
  for (const std::string& rel : ListFolderFiles(folder)) {
    if (keep && keep(rel)) continue;
    fs::remove(root / rel, ec);
  }
  if (!IsWalkableFolder(root)) return;
  std::vector<std::string> folders;
  Walk(root, [](const std::string&) {}, [&](const std::string& rel) { folders.push_back(rel); });
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (fs::is_empty(root / *it, ec) && !ec) fs::remove(root / *it, ec);
  }
}

bool WriteUserPointerFile(const std::string& pointerFile, const std::string& userFolder) {
  std::vector<std::string> kept;
  {
    std::ifstream in(pointerFile, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line.compare(first, 5, "user=") == 0) continue;
      kept.push_back(line);
    }
  }
  const std::string temp = pointerFile + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "user=" << userFolder << "\n";
    for (const std::string& line : kept) out << line << "\n";
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, pointerFile, ec);
  return !ec;
}
