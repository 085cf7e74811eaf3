/*
 * Judges an update archive twice: by tar's listing before unpacking, and by the real files
 * afterwards. inspect_update_archive cuts tar's output into lines, parse_verbose_listing_line
 * turns a line into an ArchiveEntry, and ArchiveEntryChecker::add tests it while summing counts,
 * sizes and links. finish must come after the last add, since a link's end can depend on links
 * listed later. The inner checks answer an error text or none; inspect_update_archive turns those
 * into exceptions. check_update_archive_entries applies the same name rules to a plain listing,
 * and check_unpacked_tree asks the file system itself where links lead.
 */
#include "ota/archive_check.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "core/tool_runner.hpp"
#include "ota/bundle.hpp"

namespace nubo {

namespace {

// Cuts at each separator and keeps empty pieces: "a//b" gives "a", "" and "b", and an empty text
// gives one empty piece. The pieces are views into `text`, so they must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The name tests shared by the plain and the verbose listing; `shown` is the
// entry as messages quote it. Sets *counted when the entry counts.
std::optional<std::string> check_entry_name(std::string_view entry, std::string_view shown, bool* counted) {
  *counted = false;
  bool was_dot_slash = entry == "./";
  if (entry.substr(0, 2) == "./") entry.remove_prefix(2);
  if (!was_dot_slash && !entry.empty() && (entry.front() == '/' || entry.front() == '\\'))
    return fmt::format("archive contains absolute path: {}", shown);
  for (std::string_view piece : split(entry, '/')) {
    if (piece == "..") return fmt::format("archive contains parent traversal: {}", shown);
  }
  *counted = true;
  // The byte after the root name must be '/', or a sibling such as "nubo-album2/x" would pass as
  // part of the root folder.
  bool in_root = entry == kBundleRootName ||
                 (entry.size() > kBundleRootName.size() && entry.substr(0, kBundleRootName.size()) == kBundleRootName &&
                  entry[kBundleRootName.size()] == '/');
  if (!in_root) return fmt::format("archive contains unexpected root entry: {}", shown);
  return std::nullopt;
}

// The pieces of an entry's name as the file system walks it: empty pieces
// ("a//b") and "." pieces ("./a/./b") dropped.
std::vector<std::string> name_pieces(std::string_view name) {
  std::vector<std::string> pieces;
  for (std::string_view p : split(name, '/')) {
    if (!p.empty() && p != ".") pieces.emplace_back(p);
  }
  return pieces;
}

std::string join_pieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

// The cast matters where char is signed: bytes of UTF-8 names from 0x80 up would be negative there
// and count as control bytes.
bool has_control_bytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A C-quoted name of GNU tar ("a\"b\n\303\251"); none when malformed.
std::optional<std::string> unquote_c(std::string_view s, std::size_t* pos) {
  if (*pos >= s.size() || s[*pos] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = *pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    char e = s[i];
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '\\': case '"': case '?': case '\'': out.push_back(e); break;
      default: {
        if (e < '0' || e > '7') return std::nullopt;
        // Takes up to three octal digits as one byte: \303 is 3*64 + 0*8 + 3 = 195 (0xC3) and \251
        // is 169 (0xA9), together the UTF-8 form of one letter.
        int value = 0, digits = 0;
        while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
          value = value * 8 + (s[i] - '0');
          ++i;
          ++digits;
        }
        // The digit loop stopped one past the last digit and the for loop advances again, so
        // without this step the next character would be lost.
        --i;
        out.push_back(static_cast<char>(value));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_update_archive_entries(std::string_view listing) {
  std::size_t counted_total = 0;
  for (std::string_view line : split(listing, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = trim_unicode(line);
    if (trimmed.empty()) continue;
    bool counted = false;
    if (auto reason = check_entry_name(trimmed, trimmed, &counted)) return reason;
    if (counted) ++counted_total;
  }
  if (counted_total == 0) return std::string("archive is empty");
  return std::nullopt;
}

std::optional<ArchiveEntry> parse_verbose_listing_line(std::string_view line) {
  // mode owner/group size date time "name"[ -> "target"| link to "target"]
  if (line.size() < 11) return std::nullopt;
  ArchiveEntry entry;
  entry.type = line[0];
  std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  std::string_view head = line.substr(0, quote);
  // The third field of the head is the size ("major,minor" for devices).
  std::vector<std::string_view> fields;
  for (std::string_view f : split(head, ' ')) {
    if (!f.empty()) fields.push_back(f);
  }
  if (fields.size() < 5) return std::nullopt;
  // Only regular files have their size read: a device shows "major,minor" there, which the digit
  // test would reject as malformed, and add() could not name it as a device.
  if (entry.type == '-') {
    std::uint64_t size = 0;
    for (char c : fields[2]) {
      if (c < '0' || c > '9') return std::nullopt;
      size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    entry.size = size;
  }
  std::size_t pos = quote;
  auto name = unquote_c(line, &pos);
  if (!name) return std::nullopt;
  entry.name = std::move(*name);
  std::string_view rest = line.substr(pos);
  // Text after the name that starts with neither marker is ignored and leaves link_target empty;
  // add() refuses a symbolic link in that state.
  for (std::string_view marker : {std::string_view(" -> "), std::string_view(" link to ")}) {
    if (rest.substr(0, marker.size()) == marker) {
      std::size_t tpos = pos + marker.size();
      auto target = unquote_c(line, &tpos);
      if (!target) return std::nullopt;
      entry.link_target = std::move(*target);
      break;
    }
  }
  return entry;
}

// Refuses one entry or adds it to the running totals and the link table. One checker serves one
// archive, and a refusal ends its use, because the counters may already include the refused entry.
std::optional<std::string> ArchiveEntryChecker::add(const ArchiveEntry& e) {
  std::string shown = utf8_lossy(e.name);
  if (has_control_bytes(e.name)) return fmt::format("archive contains a name with control characters: {}", json_dump(shown));
  bool counted = false;
  if (auto reason = check_entry_name(e.name, shown, &counted)) return reason;
  if (counted && ++count_ > kArchiveMaxEntries)
    return fmt::format("archive has more than {} entries", kArchiveMaxEntries);
  // "a//l/x" and "a/./l/x" are written through "a/l" as "a/l/x" is.
  std::vector<std::string> pieces = name_pieces(e.name);
  std::string name;
  // Builds the normalised name piece by piece and looks up each folder above the entry: for
  // "nubo-album/lib/x" that is "nubo-album", then "nubo-album/lib". Unpacking through a link would
  // write wherever it points.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      if (links_.count(name)) return fmt::format("archive contains an entry inside a symbolic link: {}", shown);
      name.push_back('/');
    }
    name += pieces[i];
  }
  switch (e.type) {
    case '-':
      total_bytes_ += e.size;
      if (total_bytes_ > kArchiveMaxBytes) return std::string("archive unpacks to more than 16 GiB");
      // Rounds the size up to whole 4096-byte blocks and adds one more for the entry: 5000 bytes
      // take 2 blocks, 8192, plus 4096, so 12288; an empty file counts 4096.
      bytes_needed_ += (e.size + 4095) / 4096 * 4096 + 4096;
      break;
    case 'd':
      bytes_needed_ += 4096;
      break;
    case 'l': {
      // Where a relative link leads depends on the archive's other links,
      // some perhaps further on: those are followed once all are known.
      if (e.link_target.empty() || e.link_target.front() == '/' || pieces.empty())
        return fmt::format("archive contains a link out of the program folder: {}", shown);
      auto [it, inserted] = links_.try_emplace(name);
      if (inserted) link_order_.push_back(name);
      it->second = Link{e.link_target, shown};
      break;
    }
    case 'h':
      return fmt::format("archive contains a hard link: {}", shown);
    case 'c':
    case 'b':
      return fmt::format("archive contains a device: {}", shown);
    case 'p':
      return fmt::format("archive contains a FIFO: {}", shown);
    default:
      return fmt::format("archive contains an entry of an unsupported type: {}", shown);
  }
  // Tested after each entry, so the listing stops as soon as the sum passes the free space; an
  // exact fit is accepted, and symbolic links add nothing.
  if (bytes_needed_ > free_bytes_)
    return fmt::format("archive needs {} bytes but the volume has only {} bytes free", bytes_needed_, free_bytes_);
  return std::nullopt;
}

// Follows a link as the kernel would in the unpacked tree: from the link's
// folder through each piece of its target, a piece that names another link
// of the archive replaced by where that one leads, ".." taken after that.
// Inside only when it ends below the root folder without climbing above the
// unpack folder and within kMaxLinkHops links.
bool ArchiveEntryChecker::resolve_link(const std::string& name, int depth) {
  Link& link = links_.at(name);
  if (link.state == Link::State::Inside) return true;
  if (link.state != Link::State::Open || depth > kMaxLinkHops) return false;  // a loop, or too long a chain
  // Marked before the walk, so that a chain coming back here meets Resolving and fails instead of
  // recursing on.
  link.state = Link::State::Resolving;
  std::vector<std::string> at = name_pieces(name);
  at.pop_back();  // the link itself
  bool inside = true;
  // For nubo-album/lib/a with target "../b", the walk starts at nubo-album/lib, goes up to
  // nubo-album and then to nubo-album/b. If that is a link landing at nubo-album/share, the walk
  // goes on from there.
  for (std::string_view piece : split(link.target, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (at.empty()) {
        inside = false;
        break;
      }
      at.pop_back();
      continue;
    }
    at.emplace_back(piece);
    auto other = links_.find(join_pieces(at));
    if (other == links_.end()) continue;
    if (!resolve_link(other->first, depth + 1)) {
      inside = false;
      break;
    }
    at = name_pieces(other->second.lands);
  }
  // Staying below the unpack folder is not enough: "../../x" from nubo-album/lib/a ends at "x",
  // beside the root folder, and is refused.
  inside = inside && !at.empty() && at.front() == kBundleRootName;
  link.state = inside ? Link::State::Inside : Link::State::Outside;
  if (inside) link.lands = join_pieces(at);
  return inside;
}

std::optional<std::string> ArchiveEntryChecker::finish() {
  if (count_ == 0) return std::string("archive is empty");
  // Walks the vector because an unordered_map has no fixed order, and the message should name the
  // first bad link of the archive.
  for (const auto& name : link_order_) {
    if (!resolve_link(name, 0))
      return fmt::format("archive contains a link out of the program folder: {}", links_.at(name).shown);
  }
  return std::nullopt;
}

void inspect_update_archive(const std::filesystem::path& archive, std::uint64_t free_bytes) {
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe out of other programs started meanwhile; a write end left open in one
  // would hold back the end of file that the read loop waits for.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw io_command_error("Cannot inspect update archive", errno);
  ToolCommand command;
  command.program = "/usr/bin/tar";
  // Names exactly as stored: without --absolute-names tar would drop a leading
  // "/" from what it lists, and the check would not see it.
  command.args = {"--list",          "--verbose",        "--gzip", "--numeric-owner", "--quoting-style=c",
                  "--absolute-names", "--file",           archive.string()};
  std::map<std::string, std::string> env = inherited_environment();
  env["LC_ALL"] = "C";  // names as octal escapes, never in the locale's charset
  command.env = std::move(env);
  pid_t pid;
  try {
    pid = spawn_child(command, -1, pipe_fds[1], -1, "tar");
  } catch (const CommandError& e) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // "Cannot start tar: <system text>"
    std::string reason = e.message().substr(std::min(e.message().size(), std::string_view("Cannot start tar: ").size()));
    throw CommandError(ErrorCode::Io, "Cannot inspect update archive: " + reason);
  }
  register_child_group(pid);
  ::close(pipe_fds[1]);

  ArchiveEntryChecker checker(free_bytes);
  std::optional<std::string> refusal;
  bool malformed = false;
  std::string pending;
  char buf[65536];
  auto take_line = [&](std::string_view line) {
    if (refusal || malformed || line.empty()) return;
    auto entry = parse_verbose_listing_line(line);
    if (!entry) malformed = true;
    else refusal = checker.add(*entry);
  };
  for (;;) {
    // Answers 0 once all write ends are closed, which is why this process closed its own copy
    // right after the start.
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      take_line(std::string_view(pending).substr(start, nl - start));
      start = nl + 1;
    }
    // Removed once after all whole lines are handled, because the views given to take_line point
    // into pending.
    pending.erase(0, start);
    if (refusal || malformed) {
      ::kill(-pid, SIGKILL);  // the rest of a refused archive is not read
      break;
    }
  }
  if (!refusal && !malformed && !pending.empty()) take_line(pending);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::kill(-pid, SIGKILL);
  unregister_child_group(pid);
  // The refusal goes first: its listing was killed by SIGKILL, so the exit status test below would
  // report the archive as corrupt and hide the reason.
  if (refusal) fail_invalid("Unsafe update archive: " + *refusal);
  if (malformed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail_invalid("Update archive is corrupt");
  if (auto reason = checker.finish()) fail_invalid("Unsafe update archive: " + *reason);
}

std::optional<std::string> check_unpacked_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::string("the unpacked folder cannot be read");
  // Without follow_directory_symlink the walk lists a link to a folder but does not enter it, so
  // it stays inside the tree and cannot run in circles.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return std::string("the unpacked folder cannot be read");
  for (; it != end; it.increment(ec)) {
    if (ec) return std::string("the unpacked folder cannot be read");
    // lstat describes the link itself; stat would follow it and the link test would never hold.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return std::string("the unpacked folder cannot be read");
    std::string shown = path_text(it->path().lexically_relative(root.parent_path()));
    if (S_ISLNK(st.st_mode)) {
      fs::path lands = fs::weakly_canonical(it->path(), ec);
      if (ec || !path_starts_with_exact(lands, canonical_root))
        return fmt::format("archive contains a link out of the program folder: {}", shown);
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return fmt::format("archive contains an entry of an unsupported type: {}", shown);
    }
  }
  return std::nullopt;
}

}  // namespace nubo
