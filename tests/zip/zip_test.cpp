// The ZIP reader and writer against real tools (unzip, zipinfo, zip, Python's zipfile).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive_test_support.hpp"
#include "raw_zip.hpp"
#include "zip/zip_reader.hpp"
#include "zip/zip_writer.hpp"

using namespace nubo;
using namespace nubo::testing_support;

namespace {

// Collects the entries in the order the reader's walk yields them. Tests index into the result, so
// entries[1] has to be the second entry the archive lists.
std::vector<zip::ZipEntry> list_entries(const zip::ZipReader& r) {
  std::vector<zip::ZipEntry> out;
  auto walk = r.walk();
  zip::ZipEntry e;
  while (walk.next(e)) out.push_back(e);
  return out;
}

// The descriptor goes to the reader and no caller closes it. O_CLOEXEC keeps it out of the unzip,
// zip and Python processes that tests start while a reader is still open.
zip::ZipReader open_reader(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open failed");
  return zip::ZipReader(fd);
}

std::string as_string(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Writes an archive with the writer's three ways of adding an entry.
void write_sample(const fs::path& p, const std::string& big) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // ASSERT_GE returns from this helper alone, which is why the helper must return void. The
  // calling test carries on after such a failure.
  ASSERT_GE(fd, 0);
  zip::ZipWriter w(fd);
  zip::NewEntry a;
  a.name = "a.txt";
  // The text is 23 bytes (four times five letters and three spaces), the size Python is later
  // expected to report for a.txt.
  w.add_bytes(a, "hello hello hello hello", 6);
  zip::NewEntry b;
  b.name = "resources/images/Ảnh cưới.jpg";
  // The data is compressed before the writer sees it, so this entry takes a different path from
  // the streamed one below while holding the same content.
  w.add_deflated(b, zip::deflate_bytes(big, 6));
  zip::NewEntry c;
  c.name = "streamed.bin";
  // The stream is told its total size up front, so the writes below must add up to exactly
  // big.size().
  w.begin_stream(c, big.size(), 6);
  // The min cuts the last chunk to what is left: for 500,000 bytes, 61 chunks of 8,192 make
  // 499,712 and the last one carries 288.
  for (std::size_t i = 0; i < big.size(); i += 8192) w.write_stream(big.data() + i, std::min<std::size_t>(8192, big.size() - i));
  w.end_stream();
  zip::NewEntry empty;
  empty.name = "empty.txt";
  w.add_bytes(empty, "", 6);
  // finish and flush both have to come before the close, because the writer object outlives the
  // descriptor here and could no longer write through it.
  w.finish();
  w.flush();
  ::close(fd);
}

}  // namespace

// Has three outside tools judge the same archive before the project's own reader does, so a
// mistake shared by writer and reader still shows up.
TEST(ZipWriter, OutputPassesUnzipZipinfoAndPython) {
  TempFolder tmp;
  fs::path zipf = tmp / "out.zip";
  // 300,000 bytes of noise and 200,000 of one letter make 500,000, so deflate meets both data it
  // can hardly shrink and data it shrinks well.
  std::string big = noise_bytes(300000) + std::string(200000, 'x');
  write_sample(zipf, big);

  auto t = run_shell("unzip -t " + shell_quote(zipf.string()));
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;

  auto info = run_shell("zipinfo -v " + shell_quote(zipf.string()));
  ASSERT_EQ(info.status, 0) << info.output;
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    // Each search resumes one character after the last hit, so the loop moves forward and ends at
    // npos.
    for (std::size_t at = info.output.find(needle); at != std::string::npos; at = info.output.find(needle, at + 1)) ++n;
    return n;
  };
  // The needles repeat zipinfo's column padding, so their spaces matter. A count of 4 means one
  // hit per entry, and the empty entry is expected as deflated too.
  EXPECT_EQ(count("compression method:                             deflated"), 4u) << info.output;
  // No entry in write_sample is given a time, and 1 January 1980 is the earliest date the DOS
  // format can express. A fixed date keeps the clock out of the output.
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u);
  EXPECT_EQ(count("Unix file attributes (100644 octal):"), 4u);
  EXPECT_EQ(count("file system or operating system of origin:      Unix"), 4u);
  // An extended local header is zipinfo's term for a data descriptor. Four times "no" covers the
  // streamed entry as well, whose sizes must therefore stand in its local header.
  EXPECT_EQ(count("extended local header:                          no"), 4u);
  EXPECT_EQ(count("length of extra field:                          0 bytes"), 4u);
  EXPECT_EQ(count("There is no zipfile comment."), 1u);

  // Python: contents, and the UTF-8 flag only on the non-ASCII name.
  auto py = run_python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.flag_bits & 0x800, i.compress_type, i.file_size, len(i.extra))
)", shell_quote(zipf.string()));
  ASSERT_EQ(py.status, 0) << py.output;
  // The columns are name, UTF-8 flag, method, size and extra length. Flag bit 0x800 prints as
  // 2048, and method 8 is deflate.
  std::string expect = "a.txt 0 8 23 0\nresources/images/Ảnh cưới.jpg 2048 8 500000 0\nstreamed.bin 0 8 500000 0\n"
                       "empty.txt 0 8 0 0\n";
  EXPECT_EQ(py.output, expect);

  // Our reader reads back the same bytes.
  zip::ZipReader r = open_reader(zipf);
  auto entries = list_entries(r);
  ASSERT_EQ(entries.size(), 4u);
  bool truncated = false;
  // Entries 1 and 2 hold the same bytes, one added ready-compressed and one streamed. The limit of
  // 1,048,576 is above their 500,000, so neither read should be cut short.
  EXPECT_EQ(as_string(r.read(entries[1], 1 << 20, &truncated)), big);
  EXPECT_EQ(as_string(r.read(entries[2], 1 << 20, &truncated)), big);
  EXPECT_FALSE(truncated);
  // A limit below the size stops the read at the limit.
  EXPECT_EQ(r.read(entries[2], 1000, &truncated).size(), 1000u);
  EXPECT_TRUE(truncated);
}

TEST(ZipWriter, RawCopyKeepsCompressedBytesMethodAndTimeWithItsOwnMode) {
  TempFolder tmp;
  // Source made by zip(1): one stored, one deflated, one empty entry; then a
  // Python-made entry from MS-DOS (read-only) and one with an invalid date.
  write_file(tmp / "src/stored.jpg", noise_bytes(50000, 3));
  write_file(tmp / "src/text.txt", std::string(100000, 'a') + "tail");
  write_file(tmp / "src/empty.txt", "");
  // Gives the source a mode other than 0644, so the check on the copy's mode cannot pass merely
  // because the mode was carried over.
  ASSERT_EQ(::chmod((tmp / "src/text.txt").c_str(), 0600), 0);
  // Changing into src keeps directory names out of the archive. Level 0 stores the first file, the
  // second run appends the others to the same archive, and -X leaves out extra file attributes.
  auto z = run_shell("cd " + shell_quote((tmp / "src").string()) + " && zip -q -X -0 ../source.zip stored.jpg && zip -q -X -6 ../source.zip text.txt empty.txt");
  ASSERT_EQ(z.status, 0) << z.output;
  // The script appends two entries, then edits central records in place: time and date sit at
  // offset 12, the name length at 28 and the name at 46. Comparing the name keeps a chance match
  // of the signature inside the noise from being changed.
  auto py = run_python(R"(
import sys, zipfile, struct
path = sys.argv[1]
with zipfile.ZipFile(path, 'a') as z:
    i = zipfile.ZipInfo('dos.txt', date_time=(2020, 5, 6, 7, 8, 10))
    i.create_system = 0
    i.external_attr = 0x01
    z.writestr(i, 'dos', compress_type=zipfile.ZIP_DEFLATED)
    j = zipfile.ZipInfo('nodate.txt', date_time=(1980, 1, 1, 0, 0, 0))
    j.create_system = 3
    j.external_attr = 0o100755 << 16
    z.writestr(j, 'x', compress_type=zipfile.ZIP_STORED)
# Zero the date of nodate.txt in its central record ("no date").
data = bytearray(open(path, 'rb').read())
at = data.rfind(b'PK\x01\x02' + b'\x00' * 0, 0)
pos = 0
while True:
    pos = data.find(b'PK\x01\x02', pos)
    if pos < 0: break
    n = struct.unpack_from('<H', data, pos + 28)[0]
    if data[pos+46:pos+46+n] == b'nodate.txt':
        struct.pack_into('<HH', data, pos + 12, 0, 0)
    pos += 4
open(path, 'wb').write(data)
)", shell_quote((tmp / "source.zip").string()));
  ASSERT_EQ(py.status, 0) << py.output;

  zip::ZipReader src = open_reader(tmp / "source.zip");
  auto entries = list_entries(src);
  // Three files from zip and two entries from Python; the checks below rely on this order.
  ASSERT_EQ(entries.size(), 5u);
  {
    int fd = ::open((tmp / "copy.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    zip::ZipWriter w(fd);
    // Compressed bytes come from src during the copy, so the source reader has to stay open until
    // the loop is done.
    for (const auto& e : entries) w.copy_raw(src, e);
    w.finish();
    w.flush();
    ::close(fd);
  }
  auto t = run_shell("unzip -t " + shell_quote((tmp / "copy.zip").string()));
  EXPECT_EQ(t.status, 0) << t.output;

  // Compressed bytes, method, CRC and sizes are identical; times as fixed;
  // every copy a 0644 regular file, whatever mode the source recorded.
  auto cmp = run_python(R"(
import sys, zipfile, struct
def raw(path):
    out = {}
    z = zipfile.ZipFile(path)
    data = open(path, 'rb').read()
    for i in z.infolist():
        h = i.header_offset
        n, m = struct.unpack_from('<HH', data, h + 26)
        start = h + 30 + n + m
        out[i.filename] = (data[start:start + i.compress_size], i.compress_type, i.CRC, i.file_size, i.date_time, oct(i.external_attr >> 16), i.flag_bits & 8)
    return out
a = raw(sys.argv[1]); b = raw(sys.argv[2])
assert list(a) == list(b), (list(a), list(b))
for k in a:
    assert a[k][:4] == b[k][:4], k
    print(k, b[k][1], b[k][4], b[k][5], b[k][6])
)", shell_quote((tmp / "source.zip").string()) + " " + shell_quote((tmp / "copy.zip").string()));
  // The script itself asserts equal names and order, and equal data, method, CRC and size per
  // entry. A mismatch arrives here as a non-zero exit status.
  ASSERT_EQ(cmp.status, 0) << cmp.output;
  // Each line holds name, method, date, mode and the data descriptor bit of one copied entry, in
  // archive order.
  std::istringstream lines(cmp.output);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), 5u) << cmp.output;
  // The prefix is 13 characters: ten for the name, a space, the method digit and another space.
  EXPECT_EQ(got[0].substr(0, 13), "stored.jpg 0 ");           // stored stays stored
  EXPECT_NE(got[1].find("text.txt 8 "), std::string::npos);
  EXPECT_NE(got[1].find("0o100644 0"), std::string::npos) << got[1];   // was 0600
  // DOS times count in steps of two seconds, so the even 10 seconds in the source can come back
  // exactly.
  EXPECT_NE(got[3].find("(2020, 5, 6, 7, 8, 10) 0o100644"), std::string::npos) << got[3];  // MS-DOS read-only
  // Python reads a zeroed date as month 0 and day 0. The copy must carry a real calendar day
  // instead, the first of January.
  EXPECT_NE(got[4].find("(1980, 1, 1, 0, 0, 0) 0o100644"), std::string::npos) << got[4];   // no date -> 1980
}

// A crafted source entry's flags and mode do not come along: a copy says
// neither "encrypted" nor "data descriptor", and is never a link or an
// executable, as unzip would otherwise make it.
TEST(ZipWriter, RawCopyWritesItsOwnFlagsAndMode) {
  TempFolder tmp;
  // All cases become entries of one archive, and the output lines are matched to them by position.
  struct Case {
    const char* what;
    std::string name;
    // Bit 0x0001 says encrypted, 0x0008 says a data descriptor follows and 0x0800 says the name is
    // UTF-8. 0x000E is therefore the descriptor bit plus the two compression option bits.
    std::uint16_t flags;
    // The high byte names the system that made the entry: 3 in 0x031E is Unix, 0 in 0x0014 is
    // MS-DOS. It decides how the external attributes are to be read.
    std::uint16_t made_by;
    // A Unix mode occupies the upper 16 bits, hence the shifts in the table; the MS-DOS read-only
    // attribute is bit 0x01 at the bottom.
    std::uint32_t external;
    const char* expected;  // flag bits, then the mode, as Python reads them
  } cases[] = {
      {"encrypted flag", "a.jpg", 0x0001, 0x031E, 0100644u << 16, "0 0o100644"},
      {"symbolic link", "link.jpg", 0, 0x031E, 0120777u << 16, "0 0o100644"},
      {"set-uid executable", "run.jpg", 0, 0x031E, 0104755u << 16, "0 0o100644"},
      {"data descriptor and option bits", "d.jpg", 0x000E, 0x031E, 0100600u << 16, "0 0o100644"},
      {"MS-DOS read-only", "dos.jpg", 0, 0x0014, 0x01, "0 0o100644"},
      {"non-ASCII name without the UTF-8 flag", "\xE1\xBA\xA2nh.jpg", 0, 0x031E, 0100644u << 16, "2048 0o100644"},
      {"ASCII name with the UTF-8 flag", "b.jpg", 0x0800, 0x031E, 0100644u << 16, "0 0o100644"},
  };
  std::vector<RawEntry> raw;
  for (const auto& c : cases) {
    RawEntry e = raw_entry(c.name, "content of " + c.name, true);
    // Local and central flags are set alike, so the two headers agree. The flags are mere claims:
    // the content is not encrypted.
    e.local.flags = e.central.flags = c.flags;
    e.central.version_made_by = c.made_by;
    e.central.external = c.external;
    raw.push_back(e);
  }
  write_file(tmp / "crafted.zip", raw_zip(raw));
  zip::ZipReader src = open_reader(tmp / "crafted.zip");
  auto entries = list_entries(src);
  {
    int fd = ::open((tmp / "copy.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    zip::ZipWriter w(fd);
    for (const auto& e : entries) w.copy_raw(src, e);
    w.finish();
    w.flush();
    ::close(fd);
  }
  auto py = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.flag_bits, oct(i.external_attr >> 16), z.read(i).decode())
)", shell_quote((tmp / "copy.zip").string()));
  ASSERT_EQ(py.status, 0) << py.output;  // every entry reads back: nothing says it is encrypted
  std::istringstream lines(py.output);
  for (const auto& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << c.what;
    // The two name cases show that the UTF-8 flag follows from the name's bytes: it appears on a
    // non-ASCII name that lacked it and goes from an ASCII name that had it.
    EXPECT_EQ(line, std::string(c.expected) + " content of " + c.name) << c.what;
  }
}

// Records whose bytes are shared, overlap, or lie about where they end are
// refused from the directory alone (check_layout) or from the local header
// when the entry is read or copied (data_offset).
TEST(ZipReader, RecordsThatShareOrOverlapBytesAreRefused) {
  TempFolder tmp;
  std::string mib = noise_bytes(1 << 20, 9);
  // Builds a fresh pair per call, a stored 1 MiB entry followed by a small deflated one, so a case
  // can alter its copy without touching the others.
  auto two = [&] { return std::vector<RawEntry>{raw_entry("a.bin", mib), raw_entry("b.txt", "bbbb", true)}; };
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    // A case with a layout error is never read, so its read_error stays nullptr.
    const char* layout_error;  // nullptr: the layout passes
    const char* read_error;    // reading every entry then: nullptr when all read
  };
  std::vector<Case> cases;
  cases.push_back({"honest archive", two(), nullptr, nullptr});
  {
    // 2,000 central records over one stored 1 MiB record, each declaring size 0.
    std::vector<RawEntry> v = {raw_entry("real.bin", mib)};
    for (int i = 0; i < 2000; ++i) {
      RawEntry e = raw_entry("copy" + std::to_string(i) + ".bin", "");
      e.central.compressed = mib.size();
      // The value is an index into the entry list: this central record points at the local header
      // of real.bin instead of its own.
      e.central_points_at = 0;
      v.push_back(e);
    }
    // A stored entry must have equal sizes, and these claim 1 MiB compressed against 0
    // uncompressed, so that rule is the one reported.
    cases.push_back({"2,000 records over one", v, "declares two different sizes", nullptr});
  }
  {
    // The same, deflated: together they claim more bytes than the file has.
    std::vector<RawEntry> v = {raw_entry("real.bin", mib, true)};
    for (int i = 0; i < 2000; ++i) {
      RawEntry e = raw_entry("copy" + std::to_string(i) + ".bin", "", true);
      // A deflated entry may have two different sizes, so the total has to catch this one: 2,001
      // records of about 1 MiB each claim close to 2 GiB.
      e.central.compressed = v[0].payload.size();
      e.central_points_at = 0;
      v.push_back(e);
    }
    cases.push_back({"2,000 deflated records over one", v, "add up to more than the file holds", nullptr});
  }
  {
    std::vector<RawEntry> v = two();
    RawEntry e = raw_entry("again.txt", "bbbb", true);
    // Index 1 is b.txt. Its few bytes counted twice still fit within the file's size, so the
    // overlap check has to find this rather than the total.
    e.central_points_at = 1;
    v.push_back(e);
    cases.push_back({"two records at one offset", v, "overlap in the file", nullptr});
  }
  {
    std::vector<RawEntry> v = two();
    // Both sizes grow together to keep the stored entry consistent. The next local header with its
    // five-letter name takes 35 bytes, so 40 more bytes end 5 bytes into b.txt's data.
    v[0].central.compressed = v[0].central.uncompressed = mib.size() + 40;  // reaches into b.txt
    cases.push_back({"compressed size reaching into the next record", v, "overlap in the file", nullptr});
  }
  {
    std::vector<RawEntry> v = two();
    v[1].central.compressed = 1u << 30;
    // Method 8 is deflate, which allows the sizes to differ, so the 1 GiB claim is measured
    // against the file's size.
    v[1].central.method = 8;
    cases.push_back({"compressed sizes beyond the file", v, "add up to more than the file holds", nullptr});
  }
  {
    std::vector<RawEntry> v = two();
    v[1].central.compressed = v[1].payload.size() + 20;  // past its record, into the directory
    cases.push_back({"last entry running into the directory", v, "runs into the central directory", nullptr});
  }
  {
    std::vector<RawEntry> v = two();
    v[0].central.uncompressed = 5;
    cases.push_back({"stored entry with two sizes", v, "declares two different sizes", nullptr});
  }
  {
    std::vector<RawEntry> v = two();
    // Only the local header changes. The layout check works from the central directory and passes;
    // the difference appears once the entry is read.
    v[1].local.name = "c.txt";
    cases.push_back({"local name differs", v, nullptr, "names another entry"});
  }
  {
    std::vector<RawEntry> v = two();
    // The central name b.txt is a prefix of this one, so comparing just the central name's length
    // in bytes would accept it. The lengths have to match too.
    v[1].local.name = "b.txt.longer";
    cases.push_back({"local name of another length", v, nullptr, "names another entry"});
  }
  {
    // A local extra field pushes the data past its record: only the local
    // header tells, so the read finds it.
    std::vector<RawEntry> v = two();
    // Eight bytes of extra field replace eight bytes of payload, so the record keeps its length.
    // The data starts 8 bytes later while the declared size is still 1,048,576, so its end falls 8
    // bytes inside b.txt's record.
    v[0].local.extra = std::string(4, '\0') + std::string(4, '\0');
    v[0].payload = v[0].payload.substr(0, v[0].payload.size() - 8);
    v[0].local.compressed = v[0].central.compressed = v[0].local.uncompressed = v[0].central.uncompressed =
        v[0].payload.size() + 8;
    cases.push_back({"data pushed into the next record by a local extra field", v, nullptr, "runs into the next record"});
  }
  for (auto& c : cases) {
    write_file(tmp / "c.zip", raw_zip(c.entries));
    zip::ZipReader r = open_reader(tmp / "c.zip");
    auto entries = list_entries(r);
    std::string layout, read;
    try {
      // Runs before any read, and a refusal here ends the case.
      r.check_layout(entries);
    } catch (const zip::ZipError& e) {
      layout = e.what();
    }
    if (c.layout_error) {
      EXPECT_NE(layout.find(c.layout_error), std::string::npos) << c.what << ": " << layout;
      continue;
    }
    EXPECT_EQ(layout, "") << c.what;
    for (const auto& e : entries) {
      try {
        bool t = false;
        // The limit of 2 MiB is above the largest entry, so no honest read is cut off.
        r.read(e, 2u << 20, &t);
      } catch (const zip::ZipError& ex) {
        // Keeps the first error and goes on reading, so every entry is tried.
        if (read.empty()) read = ex.what();
      }
    }
    if (c.read_error) {
      EXPECT_NE(read.find(c.read_error), std::string::npos) << c.what << ": " << read;
    } else {
      EXPECT_EQ(read, "") << c.what;
    }
  }
}

// A declared size that lies low costs no memory: the buffer stays at the
// declared size and what comes after it is only counted.
TEST(ZipReader, ALyingSizeNeverGrowsTheBuffer) {
  TempFolder tmp;
  std::string zeros(40u << 20, '\0');
  RawEntry e = raw_entry("doc.json", zeros, true);
  // Both headers claim 100 bytes for data that inflates to 40 MiB. Being deflated, the entry still
  // passes the layout check.
  e.local.uncompressed = e.central.uncompressed = 100;
  write_file(tmp / "lie.zip", raw_zip({e}));
  zip::ZipReader r = open_reader(tmp / "lie.zip");
  auto entries = list_entries(r);
  r.check_layout(entries);
  struct Case {
    std::uint64_t limit;
    bool truncated;
  } cases[] = {{64u << 20, false}, {10u << 20, true}, {101, true}};
  // The content is 40 MiB: a limit of 64 MiB lets the count reach the end, 10 MiB stops it midway,
  // and 101 stops it just past the declared 100.
  for (const auto& c : cases) {
    bool truncated = false;
    std::string text;
    std::string error;
    try {
      r.read_into(entries[0], c.limit, &truncated, text);
    } catch (const zip::ZipError& ex) {
      error = ex.what();
    }
    EXPECT_EQ(truncated, c.truncated) << c.limit;
    // Whole but not the declared size: a size error, never the bytes.
    if (!c.truncated) {
      EXPECT_EQ(error, "entry size differs from its declared size");
    }
    // Checked after failed reads as well. The bound leaves a little room for the string's own
    // rounding above 100 bytes, but none for growth with the content.
    EXPECT_LE(text.capacity(), 200u) << c.limit;
  }
}

// Stored streams, and taking the last entry out again, give archives that
// the tools read.
TEST(ZipWriter, StoredStreamsAndADiscardedEntry) {
  TempFolder tmp;
  fs::path p = tmp / "s.zip";
  // 3 MiB is exactly 384 chunks of 8,192 bytes, so the stored loop below needs no shorter last
  // chunk.
  std::string blank(3u << 20, '\0');
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  {
    zip::ZipWriter w(fd);
    w.add_bytes(zip::NewEntry{"first.txt"}, "first", 6);
    w.begin_stream(zip::NewEntry{"blank.bmp"}, blank.size(), 6);
    w.write_stream(blank.data(), blank.size());
    w.end_stream();
    auto deflated = w.last_entry_sizes();
    // Zeros deflate to far less than a two-hundredth of their size. This also shows the sizes are
    // available once the stream has ended.
    EXPECT_GT(deflated.uncompressed / deflated.compressed, 200u);
    // Comes after end_stream, when the entry is complete. The same name is then added again, and
    // the listing below must show it once.
    w.discard_last_entry();
    w.begin_stream(zip::NewEntry{"blank.bmp"}, blank.size(), zip::ZipWriter::kStoredLevel);
    for (std::size_t i = 0; i < blank.size(); i += 8192) w.write_stream(blank.data() + i, 8192);
    w.end_stream();
    // A stored entry takes up as many bytes as its content, which proves the second attempt was
    // not deflated.
    EXPECT_EQ(w.last_entry_sizes().compressed, blank.size());
    w.add_bytes(zip::NewEntry{"last.txt"}, "last", 6);
    w.finish();
    w.flush();
  }
  ::close(fd);
  auto py = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist(): print(i.filename, i.compress_type, i.file_size)
)", shell_quote(p.string()));
  ASSERT_EQ(py.status, 0) << py.output;
  // blank.bmp appears once, with method 0 and its full 3,145,728 bytes, between two entries that
  // must have survived the discard.
  EXPECT_EQ(py.output, "first.txt 8 5\nblank.bmp 0 3145728\nlast.txt 8 4\n");
  EXPECT_EQ(run_shell("unzip -tq " + shell_quote(p.string())).status, 0);
}

TEST(ZipWriter, ManyEntriesUseZip64EndRecordsThatToolsRead) {
  TempFolder tmp;
  fs::path p = tmp / "many.zip";
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  zip::ZipWriter w(fd);
  // The classic end record counts entries in 16 bits, at most 65,535. One more than that forces
  // the ZIP64 records.
  for (int i = 0; i < 65536; ++i) {
    zip::NewEntry e;
    e.name = "e" + std::to_string(i);
    w.add_bytes(e, "", 6);
  }
  w.finish();
  w.flush();
  ::close(fd);
  auto py = run_python("import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(len(z.infolist()))",
                       shell_quote(p.string()));
  EXPECT_EQ(py.output, "65536\n");
  zip::ZipReader r = open_reader(p);
  EXPECT_EQ(r.entry_count(), 65536u);
  // entry_count gives the archive's total, while this walks the whole directory; both must reach
  // the same number.
  EXPECT_EQ(list_entries(r).size(), 65536u);
}

TEST(ZipReader, ReadsZip64RecordsWrittenByPython) {
  TempFolder tmp;
  fs::path p = tmp / "z64.zip";
  // force_zip64 makes Python write ZIP64 size fields in the local header of an entry of just 3,000
  // bytes, so the format is exercised without a huge file.
  auto py = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('big.bin', 'w', force_zip64=True) as f:
        f.write(b'abc' * 1000)
    z.writestr('small.txt', 'x')
)", shell_quote(p.string()));
  ASSERT_EQ(py.status, 0) << py.output;
  zip::ZipReader r = open_reader(p);
  auto entries = list_entries(r);
  ASSERT_EQ(entries.size(), 2u);
  bool truncated = false;
  EXPECT_EQ(r.read(entries[0], 1 << 20, &truncated).size(), 3000u);
}

TEST(ZipReader, RefusesDamagedArchives) {
  TempFolder tmp;
  fs::path good = tmp / "good.zip";
  std::string big = noise_bytes(20000) + std::string(20000, 'q');
  write_sample(good, big);
  std::string bytes = read_file(good);

  struct Case {
    const char* what;
    std::string data;
    // Damage to the end record or directory must show while opening or listing; damage to the data
    // shows only when an entry is read.
    bool fails_on_open;
  };
  std::string flipped = bytes;
  // a.txt's record takes under 70 bytes and the next header with its name 64, so byte 200 lies in
  // the noise that follows. XOR with a non-zero value is sure to change it.
  flipped[200] = static_cast<char>(flipped[200] ^ 0x55);  // inside the first large entry's data
  // The end record is 22 bytes long, so cutting 10 leaves it incomplete, and half the file loses
  // the directory altogether.
  std::vector<Case> cases = {
      {"empty", "", true},
      {"not a zip", std::string(1000, 'z'), true},
      {"truncated tail", bytes.substr(0, bytes.size() - 10), true},
      {"head only", bytes.substr(0, bytes.size() / 2), true},
      {"flipped data byte", flipped, false},
  };
  for (const auto& c : cases) {
    fs::path p = tmp / "case.zip";
    write_file(p, c.data);
    bool open_failed = false, read_failed = false;
    // The outer try covers opening and listing, the inner one each read. Without the inner one, a
    // bad entry would count as a failure to open.
    try {
      zip::ZipReader r = open_reader(p);
      for (const auto& e : list_entries(r)) {
        try {
          bool t = false;
          r.read(e, 1 << 20, &t);
        } catch (const zip::ZipError&) {
          read_failed = true;
        }
      }
    } catch (const zip::ZipError&) {
      open_failed = true;
    }
    if (c.fails_on_open) {
      EXPECT_TRUE(open_failed) << c.what;
    } else {
      EXPECT_FALSE(open_failed) << c.what;
      EXPECT_TRUE(read_failed) << c.what;
    }
  }
}

// Which heads the writer stores rather than deflates: formats that carry
// compressed data by their signature, and, without one, a trial deflate.
TEST(ZipWriter, IncompressibleHeadsBySignatureOrTrial) {
  using namespace std::string_literals;
  const std::string text(4096, 'a');
  const std::string noise = noise_bytes(64 * 1024, 5);
  const std::string tail(600, 'x');  // compressible bytes after a signature
  // Several cases come in near pairs: WebP and WAV share RIFF and differ at byte 8, and MP3, AAC
  // and UTF-16 all begin with 0xFF. A check on the first bytes alone would get some wrong.
  struct Case {
    const char* what;
    std::string head;
    bool stored;
  };
  // Explicit lengths and the s suffix keep zero bytes that a plain C string would end at. The MP4
  // literal is split because the f of ftyp is a hex digit and would be read as part of \x18.
  const Case cases[] = {
      {"JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + tail, true},
      {"PNG", std::string("\x89PNG\r\n\x1a\n", 8) + tail, true},
      {"WebP", "RIFF\x10\x00\x00\x00WEBPVP8 "s + tail, true},
      {"WAV is a RIFF too, and raw samples", "RIFF\x10\x00\x00\x00WAVEfmt "s + tail, false},
      {"MP3 with a tag", "ID3\x04" + tail, true},
      {"MP3 frame", std::string("\xFF\xFB\x90\x64", 4) + tail, true},
      {"AAC in ADTS", std::string("\xFF\xF1\x50\x80", 4) + tail, true},
      {"UTF-16 text with its byte-order mark", std::string("\xFF\xFE<\0", 4) + tail, false},
      {"MP4", std::string("\0\0\0\x18" "ftypisom", 12) + tail, true},
      {"Matroska", std::string("\x1A\x45\xDF\xA3", 4) + tail, true},
      {"WOFF2 font", "wOF2" + tail, true},
      {"ZIP", std::string("PK\x03\x04", 4) + tail, true},
      {"gzip", std::string("\x1F\x8B\x08\x00", 4) + tail, true},
      {"plain text", text, false},
      {"TIFF (may hold raw pixels)", "II*\0"s + text, false},
      {"noise without a signature", noise, true},
      {"noise too short to judge", noise.substr(0, 100), false},
      {"noise that turns compressible", noise.substr(0, 20000) + std::string(44000, '\0'), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zip::looks_incompressible(c.head), c.stored) << c.what;
}
