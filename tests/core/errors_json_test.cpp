/*
 * Checks the error type with its text forms, the strict JSON reader and writer, and the small
 * text, size and time helpers. Much of this is exact wording or exact bytes that other code
 * depends on, so expectations are written out rather than computed. Three themes recur: input is
 * refused with a message instead of being repaired quietly, invalid UTF-8 never causes an overrun
 * or an exception, and a limit is tested both at its edge and just beyond it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "temp_dir.hpp"

using namespace nubo;

// The texts stand in the order of the ErrorCode values, since the loop casts its index to a code.
// A new code needs its text at the same place here.
TEST(CommandErrorTest, EveryCodeHasItsTextAndTheJsonHasCodeThenMessage) {
  const char* texts[] = {"invalid_argument", "path_rejected",  "not_found",          "already_exists",
                         "io",               "corrupt_archive", "unsupported_format_version", "index_corrupt",
                         "file_too_large",   "decode_failed",  "cancelled",          "helper_unavailable",
                         "external_tool",    "keychain",       "unreachable",        "not_signed_in",
                         "usage_limit",      "account_server", "internal"};
  for (int i = 0; i < kErrorCodeCount; ++i) {
    CommandError e(static_cast<ErrorCode>(i), "m");
    EXPECT_EQ(error_code_text(e.code()), texts[i]);
    EXPECT_EQ(e.to_json_text(), std::string("{\"code\":\"") + texts[i] + "\",\"message\":\"m\"}");
    // The code text is the variant name in lower case, words joined by "_".
    std::string variant(error_code_variant(e.code())), snake;
    // An underscore goes before a capital letter except at the very start, so PathRejected becomes
    // path_rejected. The casts to unsigned char are needed because isupper and tolower are
    // undefined for negative values.
    for (char c : variant) {
      if (std::isupper(static_cast<unsigned char>(c)) && !snake.empty()) snake += '_';
      snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(snake, texts[i]);
  }
}

// One message with quotes, a backslash and a line break goes through each form. JSON and the debug
// forms escape it, while display leaves it as it is. With true, debug spreads the fields over
// lines, but the break inside the message stays written as \n.
TEST(CommandErrorTest, MessagesAreEscapedInJsonAndPlainInTheDisplayForm) {
  CommandError e(ErrorCode::PathRejected, "say \"hi\"\\ \nnext");
  EXPECT_EQ(e.to_json_text(), R"({"code":"path_rejected","message":"say \"hi\"\\ \nnext"})");
  EXPECT_EQ(e.display(), "PathRejected: say \"hi\"\\ \nnext");
  EXPECT_EQ(e.debug(), R"(CommandError { code: PathRejected, message: "say \"hi\"\\ \nnext" })");
  EXPECT_EQ(e.debug(true), "CommandError {\n    code: PathRejected,\n    message: \"say \\\"hi\\\"\\\\ \\nnext\",\n}");
}

// Only "does not exist" and "already exists" get codes of their own; other system errors, such as
// a denied permission or a full disk, share Io. The caller's context comes first, then the
// system's text and number.
TEST(CommandErrorTest, IoErrorsKeepContextAndMapTheKind) {
  struct Case {
    int err;
    ErrorCode code;
  } cases[] = {{ENOENT, ErrorCode::NotFound}, {EEXIST, ErrorCode::AlreadyExists}, {EACCES, ErrorCode::Io},
               {EPERM, ErrorCode::Io},        {ENOSPC, ErrorCode::Io}};
  for (const auto& c : cases) {
    CommandError e = io_command_error("Cannot read /home/u/a.jpg", c.err);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), "Cannot read /home/u/a.jpg: " + std::string(strerror(c.err)) + " (os error " +
                               std::to_string(c.err) + ")");
  }
  EXPECT_EQ(cannot_stat_error("/home/u/x", ENOENT).message(), "Cannot stat /home/u/x: No such file or directory (os error 2)");
  EXPECT_EQ(background_task_failed("boom").message(), "Background task failed: boom");
  EXPECT_EQ(background_task_failed("boom").code(), ErrorCode::Internal);
}

// The value of d is the largest unsigned 64-bit number, 2^64 - 1, which a double cannot hold
// exactly. Written out again it must be unchanged, and 1.0 must not shrink to 1.
TEST(StrictJson, AcceptsPlainJsonAndKeepsIntegersApartFromFloats) {
  auto v = parse_json_strict(R"( {"a": 1, "b": 1.0, "c": -5, "d": 18446744073709551615, "e": [true, null, "x"]} )");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["a"].is_number_integer());
  EXPECT_TRUE((*v)["b"].is_number_float());
  EXPECT_TRUE((*v)["c"].is_number_integer());
  EXPECT_TRUE((*v)["d"].is_number_unsigned());
  EXPECT_EQ(json_dump(*v), R"({"a":1,"b":1.0,"c":-5,"d":18446744073709551615,"e":[true,null,"x"]})");
}

TEST(StrictJson, RefusesWhatALooseReaderWouldTake) {
  // A repeated key is refused even when both values are equal and when it sits in a nested object.
  // The last text is half of a surrogate pair, which stands for no character.
  const char* bad[] = {R"({"a":1,"a":2})", R"({"x":{"k":1,"k":1}})", "[1,2] x", "{'a':1}", "[1,]", "", "NaN",
                       "{\"a\":1}{}", "\"\\ud800\""};
  for (const char* text : bad) {
    JsonParseError err;
    EXPECT_FALSE(parse_json_strict(text, &err)) << text;
    EXPECT_FALSE(err.message.empty()) << text;
  }
}

// Exactly kJsonMaxDepth levels are accepted. 100,000 must end in a message about nesting, not in
// an exhausted stack, and objects are counted as well as arrays: 600 of them are too many.
TEST(StrictJson, NestingLimitFailsCleanly) {
  std::string ok(kJsonMaxDepth, '['), closing(kJsonMaxDepth, ']');
  EXPECT_TRUE(parse_json_strict(ok + closing));
  std::string deep(100000, '['), deep_close(100000, ']');
  JsonParseError err;
  EXPECT_FALSE(parse_json_strict(deep + deep_close, &err));
  EXPECT_NE(err.message.find("nesting"), std::string::npos);
  std::string objects;
  for (int i = 0; i < 600; ++i) objects += "{\"a\":";
  objects += "1" + std::string(600, '}');
  EXPECT_FALSE(parse_json_strict(objects));
}

// Members are found by a hash set per open object, so a wide object reads in
// linear time: a million keys read whole and in order, and a repeated key is
// found wherever it stands (also among the first few, which are searched).
TEST(StrictJson, WideObjectsReadWholeInOrderAndDuplicatesAreFoundAnywhere) {
  const int n = 1000000;
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  JsonParseError err;
  auto v = parse_json_strict(text, &err);
  ASSERT_TRUE(v) << err.message;
  ASSERT_EQ(v->size(), static_cast<std::size_t>(n));
  EXPECT_EQ(v->begin().key(), "k0");
  // The first and last keys in their places show that the object keeps the order of the text;
  // sorted by name, k999999 would still be last, so the size and the middle key are checked as
  // well.
  EXPECT_EQ(std::prev(v->end()).key(), "k999999");
  EXPECT_EQ((*v)["k500000"], 500000);

  struct Case {
    const char* what;
    std::string text;
    std::string key;  // the key named as repeated
  };
  // Writes the keys m0, m1 and so on, as many as members says, and then one more named last.
  // wide(16, "m0") thus has 17 keys, the last of which repeats the first.
  auto wide = [](int members, const std::string& last) {
    std::string t = "{";
    for (int i = 0; i < members; ++i) t += "\"m" + std::to_string(i) + "\":0,";
    return t + "\"" + last + "\":1}";
  };
  std::vector<Case> cases = {
      {"second key", wide(1, "m0"), "m0"},
      {"seventeenth key repeats the first", wide(16, "m0"), "m0"},
      {"eighteenth key repeats the sixteenth", wide(17, "m15"), "m15"},
      {"last of 200,000 repeats the first", wide(199999, "m0"), "m0"},
      {"last of 200,000 repeats the middle", wide(199999, "m100000"), "m100000"},
      {"inside a wide nested object", "{\"a\":" + wide(5000, "m4999") + "}", "m4999"},
  };
  for (const auto& c : cases) {
    JsonParseError e;
    EXPECT_FALSE(parse_json_strict(c.text, &e)) << c.what;
    EXPECT_EQ(e.message, "duplicate key \"" + c.key + "\"") << c.what;
  }
  // Keys that only look alike are distinct; objects that close reset nothing wrongly.
  EXPECT_TRUE(parse_json_strict(wide(40, "M0")));
  EXPECT_TRUE(parse_json_strict("[" + wide(30, "x") + "," + wide(30, "x") + "]"));
  EXPECT_TRUE(parse_json_strict(R"({"a":{"a":{"a":1},"b":2},"b":{"a":3}})"));
}

// The value starts as null and becomes an object with the first member. z stays before a, so
// members are not sorted.
TEST(StrictJson, AppendedMembersKeepTheirOrder) {
  Json j;
  json_append_member(j, "z", 1);
  json_append_member(j, "a", Json::array({1, 2}));
  EXPECT_EQ(json_dump(j), R"({"z":1,"a":[1,2]})");
  EXPECT_EQ(j["a"][1], 2);
}

// Linux file names may hold any bytes, so a path can reach the writer without being valid UTF-8.
// Here two bad bytes become two replacement characters, and the rest of the path survives.
TEST(StrictJson, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  Json j = Json::object();
  j["path"] = std::string("/home/u/\xff\xfe.jpg");
  EXPECT_EQ(json_dump(j), "{\"path\":\"/home/u/\xEF\xBF\xBD\xEF\xBF\xBD.jpg\"}");
  EXPECT_EQ(utf8_lossy("a\xc3"), "a\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("Sao l\xC6\xB0u Nubo"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));  // overlong
}

TEST(Helpers, UnicodeWhiteSpaceRemovedAndInvalidBytesReplacedInPlace) {
  struct Case {
    std::string given, without_space, lossy;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Literals are split after some escapes because \x takes in all hex digits that follow: "\x80"
  // and "c" written together would be read as one number. In the last row ED A0 80 encodes a
  // surrogate, which is not valid, and gives three replacements, one for each byte.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"QUJD\nREVG\r\n", "QUJDREVG", "QUJD\nREVG\r\n"},
      // U+3000, U+00A0, U+2028 and U+0085 are white space; U+200B and U+FEFF are not.
      {" a\tb\xE3\x80\x80" "c\xC2\xA0" "d\xE2\x80\xA8" "e\xC2\x85" "f\xE2\x80\x8B" "g\xEF\xBB\xBF",
       "abcdef\xE2\x80\x8B" "g\xEF\xBB\xBF", " a\tb\xE3\x80\x80" "c\xC2\xA0" "d\xE2\x80\xA8" "e\xC2\x85" "f\xE2\x80\x8B" "g\xEF\xBB\xBF"},
      {"\xE1\xBA\xA5m \xC3\xA1p", "\xE1\xBA\xA5m\xC3\xA1p", "\xE1\xBA\xA5m \xC3\xA1p"},
      // Bytes that start no valid sequence are kept by the one and replaced one by one by the other.
      {"a \xFF b\xC3", "a\xFF" "b\xC3", "a " + fffd + " b" + fffd},
      {"\xC0\x80x\xED\xA0\x80", "\xC0\x80x\xED\xA0\x80", fffd + fffd + "x" + fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_unicode_whitespace(c.given), c.without_space) << c.given;
    EXPECT_EQ(utf8_lossy(c.given), c.lossy) << c.given;
    // Replacing changes a text exactly when something in it is invalid, so the two functions check
    // each other.
    EXPECT_EQ(is_valid_utf8(c.given), c.lossy == c.given) << c.given;
  }
}

TEST(Helpers, HexEpochAndJobIds) {
  // The length is given because the first byte is zero, where a plain literal would end.
  EXPECT_EQ(to_hex_lower(std::string("\x00\x0f\xff", 3)), "000fff");
  EXPECT_EQ(to_hex_lower(std::string()), "");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Seconds and nanoseconds are added and cut to whole milliseconds: 1 s + 500,000,000 ns = 1500,
  // and 2 s - 500,000,000 ns = 1500 too. A time before 1970 gives 0, as does a nanosecond part of
  // a full second, which is out of range.
  EXPECT_EQ(system_time_to_epoch_ms(1, 500'000'000), 1500u);
  EXPECT_EQ(system_time_to_epoch_ms(-1, 0), 0u);
  EXPECT_EQ(system_time_to_epoch_ms(2, -500'000'000), 1500u);
  EXPECT_EQ(system_time_to_epoch_ms(2, 1'000'000'000), 0u);
  EXPECT_EQ(system_time_to_epoch_ms(1'700'000'000, 999'999'999), 1'700'000'000'999u);
  EXPECT_TRUE(is_valid_job_id("a"));
  // 64 characters is the longest id accepted and 65 is refused. Dots and slashes are refused too,
  // so an id cannot lead out of a folder when it is used as a file name.
  EXPECT_TRUE(is_valid_job_id(std::string(64, 'Z')));
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("ä"),
                          std::string("../x"), std::string("a.b")}) {
    EXPECT_FALSE(is_valid_job_id(bad)) << bad;
  }
}

// Whatever the limit, a size one byte over it reads as more MB than the limit.
TEST(Helpers, RefusedSizesNeverReadAsTheirLimit) {
  constexpr std::uint64_t MiB = 1048576;
  // This holds because a refused size is rounded up and a limit down. For the limit 64 MiB + 1 a
  // file of 64 MiB + 2 reads as 65 over 64; rounding both the same way would show equal numbers.
  for (std::uint64_t limit : {std::uint64_t{999}, MiB, 40 * MiB, 64 * MiB + 1, MiB << 10, 2 * (MiB << 10), 8 * (MiB << 10) - 1}) {
    for (std::uint64_t size : {limit + 1, limit + MiB - 1, limit + MiB}) {
      EXPECT_GT(refused_size_mb(size), size_limit_mb(limit)) << size << " over " << limit;
    }
  }
  EXPECT_EQ(refused_size_mb(MiB << 10), 1024u);  // a size exactly on a MB reads as it is
  EXPECT_EQ(refused_size_mb((MiB << 10) + 1), 1025u);
  EXPECT_EQ(size_limit_mb(2 * (MiB << 10)), 2048u);
}

// A sequence cut short by the end of the text (invalid UTF-8) is kept as it
// is, never read past: "\xED" alone would decode to U+000D, white space.
TEST(Helpers, TrimUnicodeKeepsCutSequences) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xED", "\xED"}, {" \xC9", "\xC9"}, {"\xE2\x80", "\xE2\x80"}, {"a\xED ", "a\xED"},
      {"\u3000 x \u2029", "x"}, {"\xE3\x80\x80", ""},
  };
  // White space that is complete is still removed beside a cut sequence, and a text of nothing but
  // U+3000 becomes empty.
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

// Separators and control characters become a dash rather than vanishing, so the parts of a name
// stay apart. Leading dots are removed once: ". . x" loses its first dot and the space behind it,
// and the second dot stays.
TEST(Helpers, SanitizeFileName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Album  ", "Album"},
      {"a/b:c", "a-b-c"},
      {"a\\b\x01" "c\x7f", "a-b-c-"},
      {"...hidden", "hidden"},
      {". . x", ". x"},
      {"Đám cưới Ngọc & Đức", "Đám cưới Ngọc & Đức"},
      {"a\xC2\x85" "b", "a-b"},  // U+0085 is a C1 control character
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
  // White space and dots alone leave nothing over, and that is an error. The caller never gets an
  // empty name to build a path with.
  for (std::string empty : {"", "   ", "...", " ..  "}) {
    try {
      sanitize_file_name(empty);
      ADD_FAILURE() << empty;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      EXPECT_EQ(e.message(), "Name must not be empty");
    }
  }
  EXPECT_EQ(sanitize_file_name(std::string(200, 'x')).size(), 120u);
  // 120 Vietnamese letters of 3 bytes each would be 360 bytes: the name is also held to 200 bytes
  // on a character boundary.
  std::string viet;
  for (int i = 0; i < 150; ++i) viet += "\xE1\xBB\x87";  // ệ
  // The cut must fall between letters. At 3 bytes each, 66 of them make 198 bytes and a 67th would
  // pass 200, so a length that is no multiple of 3 would mean a split letter.
  std::string cut = sanitize_file_name(viet);
  EXPECT_LE(cut.size(), 200u);
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_TRUE(is_valid_utf8(cut));
  // Counts characters, not bytes; a limit of 2 bytes would cut into the first letter.
  EXPECT_EQ(truncate_chars("ệệệ", 2), "ệệ");
}
