// The ZIP reader and writer against real tools (unzip, zipinfo, zip, Python's zipfile).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive_test_support.hpp"
#include "zip/zip_reader.hpp"
#include "zip/zip_writer.hpp"

using namespace nubo;
using namespace nubo::testing_support;

namespace {

std::vector<zip::ZipEntry> list_entries(const zip::ZipReader& r) {
  std::vector<zip::ZipEntry> out;
  auto walk = r.walk();
  zip::ZipEntry e;
  while (walk.next(e)) out.push_back(e);
  return out;
}

zip::ZipReader open_reader(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open failed");
  return zip::ZipReader(fd);
}

std::string as_string(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Writes an archive with the writer's three ways of adding an entry.
void write_sample(const fs::path& p, const std::string& big) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  zip::ZipWriter w(fd);
  zip::NewEntry a;
  a.name = "a.txt";
  w.add_bytes(a, "hello hello hello hello", 6);
  zip::NewEntry b;
  b.name = "resources/images/Ảnh cưới.jpg";
  w.add_deflated(b, zip::deflate_bytes(big, 6));
  zip::NewEntry c;
  c.name = "streamed.bin";
  w.begin_stream(c, big.size(), 6);
  for (std::size_t i = 0; i < big.size(); i += 8192) w.write_stream(big.data() + i, std::min<std::size_t>(8192, big.size() - i));
  w.end_stream();
  zip::NewEntry empty;
  empty.name = "empty.txt";
  w.add_bytes(empty, "", 6);
  w.finish();
  w.flush();
  ::close(fd);
}

}  // namespace

TEST(ZipWriter, OutputPassesUnzipZipinfoAndPython) {
  TempFolder tmp;
  fs::path zipf = tmp / "out.zip";
  std::string big = noise_bytes(300000) + std::string(200000, 'x');
  write_sample(zipf, big);

  auto t = run_shell("unzip -t " + shell_quote(zipf.string()));
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;

  auto info = run_shell("zipinfo -v " + shell_quote(zipf.string()));
  ASSERT_EQ(info.status, 0) << info.output;
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = info.output.find(needle); at != std::string::npos; at = info.output.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("compression method:                             deflated"), 4u) << info.output;
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u);
  EXPECT_EQ(count("Unix file attributes (100644 octal):"), 4u);
  EXPECT_EQ(count("file system or operating system of origin:      Unix"), 4u);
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
  std::string expect = "a.txt 0 8 23 0\nresources/images/Ảnh cưới.jpg 2048 8 500000 0\nstreamed.bin 0 8 500000 0\n"
                       "empty.txt 0 8 0 0\n";
  EXPECT_EQ(py.output, expect);

  // Our reader reads back the same bytes.
  zip::ZipReader r = open_reader(zipf);
  auto entries = list_entries(r);
  ASSERT_EQ(entries.size(), 4u);
  bool truncated = false;
  EXPECT_EQ(as_string(r.read(entries[1], 1 << 20, &truncated)), big);
  EXPECT_EQ(as_string(r.read(entries[2], 1 << 20, &truncated)), big);
  EXPECT_FALSE(truncated);
  // A limit below the size stops the read at the limit.
  EXPECT_EQ(r.read(entries[2], 1000, &truncated).size(), 1000u);
  EXPECT_TRUE(truncated);
}

TEST(ZipWriter, RawCopyKeepsCompressedBytesMethodTimeAndMode) {
  TempFolder tmp;
  // Source made by zip(1): one stored, one deflated, one empty entry; then a
  // Python-made entry from MS-DOS (read-only) and one with an invalid date.
  write_file(tmp / "src/stored.jpg", noise_bytes(50000, 3));
  write_file(tmp / "src/text.txt", std::string(100000, 'a') + "tail");
  write_file(tmp / "src/empty.txt", "");
  ASSERT_EQ(::chmod((tmp / "src/text.txt").c_str(), 0600), 0);
  auto z = run_shell("cd " + shell_quote((tmp / "src").string()) + " && zip -q -X -0 ../source.zip stored.jpg && zip -q -X -6 ../source.zip text.txt empty.txt");
  ASSERT_EQ(z.status, 0) << z.output;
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
  ASSERT_EQ(entries.size(), 5u);
  {
    int fd = ::open((tmp / "copy.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    zip::ZipWriter w(fd);
    for (const auto& e : entries) w.copy_raw(src, e);
    w.finish();
    w.flush();
    ::close(fd);
  }
  auto t = run_shell("unzip -t " + shell_quote((tmp / "copy.zip").string()));
  EXPECT_EQ(t.status, 0) << t.output;

  // Compressed bytes, method, CRC and sizes are identical; times and modes as fixed.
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
  ASSERT_EQ(cmp.status, 0) << cmp.output;
  std::istringstream lines(cmp.output);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), 5u) << cmp.output;
  EXPECT_EQ(got[0].substr(0, 13), "stored.jpg 0 ");           // stored stays stored
  EXPECT_NE(got[1].find("text.txt 8 "), std::string::npos);
  EXPECT_NE(got[1].find("0o100600 0"), std::string::npos) << got[1];   // Unix bits kept
  EXPECT_NE(got[3].find("(2020, 5, 6, 7, 8, 10) 0o100444"), std::string::npos) << got[3];  // MS-DOS read-only
  EXPECT_NE(got[4].find("(1980, 1, 1, 0, 0, 0) 0o100755"), std::string::npos) << got[4];   // no date -> 1980
}

TEST(ZipWriter, ManyEntriesUseZip64EndRecordsThatToolsRead) {
  TempFolder tmp;
  fs::path p = tmp / "many.zip";
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  zip::ZipWriter w(fd);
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
  EXPECT_EQ(list_entries(r).size(), 65536u);
}

TEST(ZipReader, ReadsZip64RecordsWrittenByPython) {
  TempFolder tmp;
  fs::path p = tmp / "z64.zip";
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
    bool fails_on_open;
  };
  std::string flipped = bytes;
  flipped[200] = static_cast<char>(flipped[200] ^ 0x55);  // inside the first large entry's data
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
