/*
 * Checks how settings travel between a Settings struct and the bytes of an ini file, and which
 * files are chosen for that. Bytes are parsed into an IniDocument, ReadSettings and WriteSettings
 * copy keys between it and a Settings, and Text or FileBytes gives the bytes back;
 * UpdateSettingsFile makes the whole trip in one call. Content other than the written keys has to
 * survive, line endings and encoding included. The remaining tests choose between a copy beside
 * the library and one in the user's folder, and carry over only the keys that a run changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"

namespace tarvelo {
namespace {

constexpr const char* kSection = "Tarvelo Visualizer";

// An empty document has no line ending to copy, so the new lines end in CR LF. The key order seen
// here also gives the bit numbers used by the PendingChanges tests: Screen_x is bit 0, Frame_Rate
// bit 6 and Effect_Id bit 13.
TEST(Ini, NoFileWritesAllKeysInOrder) {
  IniDocument doc;
  WriteSettings(doc, kSection, Settings{});
  EXPECT_EQ(doc.Text(),
            "[Tarvelo Visualizer]\r\nScreen_x=50\r\nScreen_y=50\r\nWindow_Screen_width=640\r\n"
            "Window_Screen_height=480\r\nFull_Screen_width=640\r\nFull_Screen_height=480\r\n"
            "Frame_Rate=0\r\nShow_Res=1\r\nShow_Fps=1\r\nShow_Animation=1\r\nShow_Effect=1\r\n"
            "Show_Help=1\r\nAnimation_Id=0\r\nEffect_Id=0\r\n");
}

TEST(Ini, ReadsHandEditedValuesAndKeepsDefaultsForBadOnes) {
  // Section and key names match in any letter case, blanks around key and value are dropped, and
  // the 99 under [other] must not leak in.
  const IniDocument doc(
      "; my notes\n[other]\nFrame_Rate=99\n[tarvelo visualizer]\n"
      "  frame_rate = 20 \nScreen_x=-30\nScreen_y=12abc\nShow_Help=yes\n"
      "Window_Screen_width=2000\nEffect_Id=\n");
  Settings s;
  // A number is read from the start of the value, so 12abc gives 12. The values "yes" and the
  // empty one hold no digits, and the field then keeps what the Settings held before the call.
  ReadSettings(doc, kSection, s);
  EXPECT_EQ(s.Frame_Rate, 20);
  EXPECT_EQ(s.Screen_x, -30);
  EXPECT_EQ(s.Screen_y, 12);
  EXPECT_EQ(s.Show_Help, 1) << "not a number keeps the default";
  EXPECT_EQ(s.Window_Screen_width, 2000) << "no range checks when reading";
  EXPECT_EQ(s.Effect_Id, 0);
  EXPECT_EQ(s.Animation_Id, 0);
}

// A key that exists is changed where it stands, and missing keys are added after the last
// non-blank line of the section. Here Screen_y lands after "; inside" and before the blank line,
// which goes on separating the section from [Last].
TEST(Ini, WritingKeepsUnknownSectionsKeysAndComments) {
  const std::string before =
      "; kept comment\r\n[Other]\r\nA=1\r\n\r\n[Tarvelo Visualizer]\r\nScreen_x=1\r\n"
      "Mine=keep\r\n; inside\r\n\r\n[Last]\r\nB=2\r\n";
  IniDocument doc(before);
  Settings s;
  s.Screen_x = -7;
  WriteSettings(doc, kSection, s);
  const std::string text = doc.Text();
  EXPECT_EQ(text.find("; kept comment\r\n[Other]\r\nA=1\r\n\r\n[Tarvelo Visualizer]\r\n"
                      "Screen_x=-7\r\nMine=keep\r\n; inside\r\nScreen_y=50\r\n"),
            0u)
      << text;
  EXPECT_NE(text.find("Effect_Id=0\r\n\r\n[Last]\r\nB=2\r\n"), std::string::npos) << text;
  // Reading it back gives the same settings.
  Settings back;
  // Neither the default 50 nor the expected -7, so the check below passes only if the key was read
  // from the text.
  back.Screen_x = 0;
  ReadSettings(IniDocument(text), kSection, back);
  EXPECT_EQ(back.Screen_x, -7);
  EXPECT_EQ(back.Effect_Id, 0);
}

// UTF-16 bytes with the byte-order mark, for text of single-byte characters.
std::string Utf16(std::string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) {
    // Each character becomes a 16-bit unit with a zero high byte: 'A' is 41 00 in little-endian
    // order and 00 41 in big-endian order.
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search goes on one past the last hit, so overlapping matches count too: "aa" is found
  // twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Ini, LineEndingsOfEveryKindAreReadAndKept) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // with Frame_Rate 33 and Effect_Id 3 written, other keys left out
  };
  // Added lines take the first line ending of the file. In the case that starts with CR,
  // Effect_Id=3 and a CR would stand right before the LF of the blank line, and the two would read
  // back as a single CR LF, losing that line. The added line therefore ends in CR LF there. A last
  // line without an ending must first be given one, or the new key would run on from its value.
  const Case cases[] = {
      {"CR LF", "[Other]\r\nA=1\r\n[Tarvelo Visualizer]\r\nFrame_Rate=20\r\n",
       "[Other]\r\nA=1\r\n[Tarvelo Visualizer]\r\nFrame_Rate=33\r\nEffect_Id=3\r\n"},
      {"LF", "[Other]\nA=1\n[Tarvelo Visualizer]\nFrame_Rate=20\n",
       "[Other]\nA=1\n[Tarvelo Visualizer]\nFrame_Rate=33\nEffect_Id=3\n"},
      {"CR alone (classic Mac editors)", "[Other]\rA=1\r[Tarvelo Visualizer]\rFrame_Rate=20\r",
       "[Other]\rA=1\r[Tarvelo Visualizer]\rFrame_Rate=33\rEffect_Id=3\r"},
      {"mixed: each line keeps its own, new ones take the first",
       "; a\r\n[Tarvelo Visualizer]\nFrame_Rate=20\r",
       "; a\r\n[Tarvelo Visualizer]\nFrame_Rate=33\rEffect_Id=3\r\n"},
      {"no ending on the last line", "[Tarvelo Visualizer]\nFrame_Rate=20",
       "[Tarvelo Visualizer]\nFrame_Rate=33\nEffect_Id=3\n"},
      {"CR CR LF is a blank line", "[Tarvelo Visualizer]\r\r\nFrame_Rate=20\r\r\n",
       "[Tarvelo Visualizer]\r\r\nFrame_Rate=33\rEffect_Id=3\r\r\n"},
      {"CR first, then LF with a blank line after the keys, which a new line may not join",
       "; a\r[Tarvelo Visualizer]\nFrame_Rate=20\n\n[Other]\nA=1\n",
       "; a\r[Tarvelo Visualizer]\nFrame_Rate=33\nEffect_Id=3\r\n\n[Other]\nA=1\n"},
      {"section missing, LF file", "[Other]\nA=1\n",
       "[Other]\nA=1\n[Tarvelo Visualizer]\nFrame_Rate=33\nEffect_Id=3\n"},
  };
  for (const Case& c : cases) {
    IniDocument doc(c.before);
    std::string value;
    // Without the section Get must report false, and the first Set then has to append the header
    // before its key.
    const bool hasSection = c.before.find("[Tarvelo Visualizer]") != std::string::npos;
    EXPECT_EQ(doc.Get(kSection, "Frame_Rate", &value), hasSection) << c.what;
    if (hasSection) {
      EXPECT_EQ(value, "20") << c.what;
    }
    // Compared before the first Set, so that a loss in parsing is told apart from a mistake in
    // writing.
    EXPECT_EQ(doc.Text(), c.before) << c.what << ": read and written unchanged";
    doc.Set(kSection, "Frame_Rate", "33");
    // Effect_Id is in none of the inputs, so this call tests adding a line, while the one above
    // replaces a value and keeps that line's own ending wherever the section exists.
    doc.Set(kSection, "Effect_Id", "3");
    EXPECT_EQ(doc.Text(), c.after) << c.what;
  }
}

TEST(Ini, EncodingsAsEditorsSaveThemAreReadAndWrittenBackAlike) {
  // The section header stands on the very first line, where a byte-order mark left in the text
  // would keep it from matching.
  const std::string text = "[Tarvelo Visualizer]\r\nFrame_Rate=20\r\n[Other]\r\nA=1\r\n";
  Settings changed;
  changed.Frame_Rate = 33;
  const std::string plainAfter = UpdateSettingsFile(text, kSection, changed);
  // The expected bytes of the encoded cases are all made from plainAfter, so the test stops here
  // if the plain update is wrong. A count of 1 shows that the existing section was used and no
  // second one added.
  ASSERT_EQ(Count(plainAfter, "[Tarvelo Visualizer]"), 1u);
  ASSERT_NE(plainAfter.find("Frame_Rate=33\r\nScreen_x=50\r\n"), std::string::npos) << plainAfter;
  struct Case {
    const char* what;
    std::string before, after;
    TextEncoding encoding;
  };
  const Case cases[] = {
      {"no mark", text, plainAfter, TextEncoding::kBytes},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + plainAfter,
       TextEncoding::kUtf8Bom},
      {"UTF-16 little-endian (Notepad's Unicode)", Utf16(text, false), Utf16(plainAfter, false),
       TextEncoding::kUtf16Le},
      {"UTF-16 big-endian", Utf16(text, true), Utf16(plainAfter, true), TextEncoding::kUtf16Be},
  };
  for (const Case& c : cases) {
    const IniDocument doc = IniDocument::FromFileBytes(c.before);
    EXPECT_EQ(doc.encoding(), c.encoding) << c.what;
    Settings s;
    ReadSettings(doc, kSection, s);
    EXPECT_EQ(s.Frame_Rate, 20) << c.what << ": the first section was not found";
    EXPECT_EQ(doc.FileBytes(), c.before) << c.what << ": unchanged when nothing is set";
    // Updating an encoded file must give the same text as updating the plain one, wrapped again in
    // the same encoding and mark.
    EXPECT_EQ(UpdateSettingsFile(c.before, kSection, changed), c.after) << c.what;
  }
}

TEST(Ini, Utf16TextOutsideTheKeysComesBackByteForByte) {
  // A comment in UTF-16 with a character outside the basic plane (a surrogate pair), an
  // accented letter, a lone surrogate of either kind, and an odd last byte.
  static constexpr char kComment[] = "\xFF\xFE;\0 \0\xE9\0\x3D\xD8\x00\xDE\x00\xD8!\0\x00\xDC";
  // The literal contains zero bytes, so its length comes from sizeof less the closing zero;
  // building from a bare pointer would stop at the first one.
  const std::string comment(kComment, sizeof kComment - 1);
  // Two bytes of mark and eight 16-bit units, with the surrogate pair counting as two of them.
  ASSERT_EQ(comment.size(), 18u);
  // The mark already stands at the front of the comment, so the one Utf16 adds is cut off; the
  // search further down does the same.
  const std::string body = Utf16("\r\n[Tarvelo Visualizer]\r\nEffect_Id=7\r\n", false).substr(2);
  for (const std::string& tail : {std::string(), std::string("\x41", 1)}) {
    const std::string before = comment + body + tail;
    const IniDocument doc = IniDocument::FromFileBytes(before);
    EXPECT_EQ(doc.FileBytes(), before);
    Settings s;
    ReadSettings(doc, kSection, s);
    EXPECT_EQ(s.Effect_Id, 7);
    const std::string after = UpdateSettingsFile(before, kSection, Settings{});
    EXPECT_EQ(after.substr(0, comment.size()), comment) << "the comment changed";
    EXPECT_NE(after.find(Utf16("Effect_Id=0\r\n", false).substr(2)), std::string::npos);
    EXPECT_EQ(after.size() % 2, tail.size()) << "the odd byte is kept at the end";
    // New keys have to go in ahead of the odd byte. Written after it, they would sit one byte off
    // the 16-bit grid and be read as other characters.
    if (!tail.empty()) {
      EXPECT_EQ(after.back(), '\x41');
    }
  }
}

// The largest file the front ends read, made of nothing but line breaks: the most lines a
// readable file can hold. It reads, and the settings are written in after every one of its
// lines. (What it costs in heap is measured by settings_bench.)
TEST(Ini, TheLargestReadableFileOfLineBreaksComesBackWhole) {
  const std::string bytes(kMaxSettingsFileBytes - 1, '\n');
  Settings s;
  // Differs from the default 0, so a read that reset the field to its default would show.
  s.Frame_Rate = 25;
  ReadSettings(IniDocument::FromFileBytes(bytes), kSection, s);
  EXPECT_EQ(s.Frame_Rate, 25) << "no key in the file";
  const std::string after = UpdateSettingsFile(bytes, kSection, s);
  EXPECT_EQ(after.compare(0, bytes.size(), bytes), 0) << "the line breaks are kept";
  // The search starts behind the old bytes, so the key must lie in the appended part, and the LF
  // around it shows that the ending of the file was taken over.
  EXPECT_NE(after.find("\nFrame_Rate=25\n", bytes.size()), std::string::npos);
}

// Leading blanks are skipped, one sign is accepted and digits are read up to the first other
// character, so "+8x" gives 8. Text without digits fails, even with a sign. The last two rows are
// the ends of the 32-bit range.
TEST(Ini, ParseProfileInt) {
  struct Case {
    const char* text;
    bool ok;
    int want;
  };
  const Case cases[] = {{"42", true, 42},
                        {" -5", true, -5},
                        {"+8x", true, 8},
                        {"", false, 0},
                        {"-", false, 0},
                        {"x1", false, 0},
                        {"2147483647", true, 2147483647},
                        {"-2147483648", true, -2147483647 - 1}};
  for (const Case& c : cases) {
    // No row expects 1234, so a call that reports success without storing a number fails the
    // check.
    std::int32_t v = 1234;
    EXPECT_EQ(ParseProfileInt(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
}

// The file name replaces the library's name, and a bare library name gives a bare file name. A
// separator is added to the user folder only where it lacks one, and an empty folder gives an
// empty path, which ChooseSavePaths takes as having no user copy.
TEST(SettingsPath, BesideLibraryAndUserFallback) {
  EXPECT_EQ(SettingsPathBeside("C:\\Program Files\\Player\\Plugins\\vis_tarvelo.dll"),
            "C:\\Program Files\\Player\\Plugins\\korvan.ini");
  EXPECT_EQ(SettingsPathBeside("vis_tarvelo.dll"), "korvan.ini");
  EXPECT_EQ(UserSettingsPath("C:\\Users\\a\\AppData\\Roaming"),
            "C:\\Users\\a\\AppData\\Roaming\\Tarvelo\\korvan.ini");
  EXPECT_EQ(UserSettingsPath("C:\\x\\"), "C:\\x\\Tarvelo\\korvan.ini");
  EXPECT_EQ(UserSettingsPath(""), "");
  EXPECT_EQ(FolderOf("C:\\x\\Tarvelo\\korvan.ini"), "C:\\x\\Tarvelo");
}

// The number in each copy is its time of writing, larger meaning later, and it decides only when
// both copies were read; a tie goes to the copy beside the library. An unreadable copy is passed
// over, and if the other is missing the answer is kNone.
TEST(SettingsPath, TheCopyWrittenLastIsRead) {
  using R = ReadStatus;
  using S = SettingsSource;
  struct Case {
    const char* what;
    SettingsCopy beside, user;
    S want;
  };
  const Case cases[] = {
      {"no copy at all", {R::kMissing, 0}, {R::kMissing, 0}, S::kNone},
      {"only beside", {R::kRead, 5}, {R::kMissing, 0}, S::kBeside},
      {"only the user's", {R::kMissing, 0}, {R::kRead, 5}, S::kUser},
      {"the user's is newer", {R::kRead, 5}, {R::kRead, 9}, S::kUser},
      {"beside written again since", {R::kRead, 12}, {R::kRead, 9}, S::kBeside},
      {"same time: beside", {R::kRead, 9}, {R::kRead, 9}, S::kBeside},
      {"beside unreadable", {R::kUnreadable, 0}, {R::kRead, 1}, S::kUser},
      {"beside unreadable, no user copy", {R::kUnreadable, 0}, {R::kMissing, 0}, S::kNone},
      {"a newer unreadable user copy", {R::kRead, 1}, {R::kUnreadable, 0}, S::kBeside},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLoadCopy(c.beside, c.user), c.want) << c.what;
}

// The result is a list of paths in the order to try them. A missing file stays on the list, since
// saving can create it, while an unreadable one is left out so that contents nobody could read are
// not overwritten. A path given twice is listed once.
TEST(SettingsPath, SaveTriesBesideThenTheUsersCopyAndNeverAnUnreadableFile) {
  using R = ReadStatus;
  const std::string beside = "D:\\p\\korvan.ini", user = "C:\\u\\Tarvelo\\korvan.ini", none;
  struct Case {
    const char* what;
    const std::string* user;
    R besideStatus, userStatus;
    std::vector<const std::string*> want;
  };
  const Case cases[] = {
      {"both fine", &user, R::kRead, R::kMissing, {&beside, &user}},
      {"user copy there", &user, R::kMissing, R::kRead, {&beside, &user}},
      {"beside unreadable", &user, R::kUnreadable, R::kRead, {&user}},
      {"user copy unreadable", &user, R::kRead, R::kUnreadable, {&beside}},
      {"both unreadable", &user, R::kUnreadable, R::kUnreadable, {}},
      {"no user folder", &none, R::kRead, R::kMissing, {&beside}},
      {"no user folder, beside unreadable", &none, R::kUnreadable, R::kMissing, {}},
      {"the same file twice", &beside, R::kRead, R::kRead, {&beside}},
  };
  for (const Case& c : cases) {
    const SaveOrder order = ChooseSavePaths(beside, c.besideStatus, *c.user, c.userStatus);
    // Stops the test on a wrong count, because the loop below would otherwise index past the end
    // of the expected list.
    ASSERT_EQ(order.count, int(c.want.size())) << c.what;
    for (int i = 0; i < order.count; ++i) EXPECT_EQ(*order.paths[i], *c.want[i]) << c.what;
  }
}

TEST(PendingChanges, OnlyTheChangedKeysAreKeptAndLaterChangesWin) {
  Settings started;  // the defaults a run fell back on
  Settings now = started;
  now.Show_Animation = 0;
  now.Frame_Rate = 50;
  // One bit for each key that differs, numbered in file order: bit 6 is Frame_Rate and bit 9 is
  // Show_Animation.
  EXPECT_EQ(ChangedKeys(started, now), (1u << 6) | (1u << 9));
  EXPECT_EQ(ChangedKeys(now, now), 0u);

  const PendingChanges first = AddChanges({}, started, now);
  EXPECT_EQ(first.keys, (1u << 6) | (1u << 9));
  // A later run that started from those values changes one of the keys again and another.
  Settings later = now;
  later.Frame_Rate = 33;
  later.Effect_Id = 7;
  // The second run is compared with its own starting values, so only Frame_Rate and Effect_Id
  // count as changed in it. Show_Animation equals its start there and stays in the set only
  // because the first run's keys are carried along.
  const PendingChanges second = AddChanges(first, now, later);
  EXPECT_EQ(second.keys, (1u << 6) | (1u << 9) | (1u << 13));

  // Put over the user's own values, only those keys move.
  Settings user;
  user.Frame_Rate = 15;
  user.Animation_Id = 12;
  user.Show_Help = 0;
  user.Window_Screen_width = 400;
  // Frame_Rate goes from 15 to 33, not to the 50 of the first run, since the later value replaced
  // it. Keys without a bit keep the user's values even where those differ from the ones stored in
  // the pending set.
  ApplyChanges(second, user);
  EXPECT_EQ(user.Frame_Rate, 33);
  EXPECT_EQ(user.Show_Animation, 0);
  EXPECT_EQ(user.Effect_Id, 7);
  EXPECT_EQ(user.Animation_Id, 12);
  EXPECT_EQ(user.Show_Help, 0);
  EXPECT_EQ(user.Window_Screen_width, 400);
}

TEST(PendingChanges, TheChangesFileHoldsExactlyTheKeptKeys) {
  PendingChanges pending;
  // These are Screen_x, Show_Animation and Effect_Id. The mask alone decides what is written; the
  // values struct holds a number for the other keys too.
  pending.keys = (1u << 0) | (1u << 9) | (1u << 13);
  pending.values.Screen_x = -30;
  pending.values.Show_Animation = 0;
  pending.values.Effect_Id = 42;
  pending.values.Frame_Rate = 99;  // not a kept key: not written
  const std::string bytes = ChangesFileBytes(pending, "Tarvelo Visualizer");
  EXPECT_EQ(bytes, "[Tarvelo Visualizer]\r\nScreen_x=-30\r\nShow_Animation=0\r\nEffect_Id=42\r\n");
  const PendingChanges back = ReadChanges(IniDocument::FromFileBytes(bytes), "Tarvelo Visualizer");
  EXPECT_EQ(back.keys, pending.keys);
  EXPECT_EQ(back.values.Screen_x, -30);
  EXPECT_EQ(back.values.Show_Animation, 0);
  EXPECT_EQ(back.values.Effect_Id, 42);
  // Keys that are not numbers, or in another section, are not changes.
  const PendingChanges odd = ReadChanges(
      IniDocument("[Other]\nFrame_Rate=5\n[Tarvelo Visualizer]\nEffect_Id=abc\nShow_Fps=0\n"),
      "Tarvelo Visualizer");
  // Only Show_Fps, bit 8, is left: abc does not parse, and the Frame_Rate line belongs to [Other].
  EXPECT_EQ(odd.keys, 1u << 8);
  EXPECT_EQ(odd.values.Show_Fps, 0);
  EXPECT_EQ(ReadChanges(IniDocument(""), "Tarvelo Visualizer").keys, 0u);
  EXPECT_EQ(UserChangesPath("C:\\x"), "C:\\x\\Tarvelo\\korvan-changes.ini");
  EXPECT_EQ(UserChangesPath(""), "");
}

}  // namespace
}  // namespace tarvelo
