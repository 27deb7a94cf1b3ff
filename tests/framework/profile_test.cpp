/*
 * Checks the functions that look up, convert and write keys of INI-style text files, by return
 * value and by the exact buffer or file bytes left behind. The lookup tests run tables of requests
 * against one fixture file, once per kind of line ending. The cache tests set modification times
 * by hand, then watch the count of file reads or the value returned after a change. The write
 * tests compare the whole file byte for byte, and where it matters also its inode, its permission
 * bits, the folder's entries and the links leading to it.
 */
#include "framework/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace {

// One file that holds every shape of line the lookups must tell apart; written with each kind
// of line ending.
const char* const FIXTURE_LINES[] = {
    "; a comment before any section",
    "stray=before any section",
    "[section1]",
    "name1=val1",
    "name2=\"val2\"",
    "name3",
    "name4=a",
    "empty=",
    "  spaced key  =   spaced value  ",
    "single='q'",
    "mismatch=\"abc",
    "inner=a \"b\" c",
    "semi=x ; kept",
    "[section2]",
    "",
    "[ Padded ]",
    "k=v",
    "[dup]",
    "a=first",
    "a=second",
    "[dup]",
    "b=later",
    "[Numbers]",
    "minus=-1",
    "plus=+1",
    "wrap=4294967296",
    "wrap1=4294967297",
    "negwrap=-4294967297",
    "trail=42A94967297",
    "letter=B4294967297",
    "blank=",
    "lead=   12abc",
    "quoted=\"7\"",
    "nodigits=+",
};

// Puts lineEnd after the last line too, so the fixture never ends in an unfinished line.
std::string FixtureText(const std::string& lineEnd) {
    std::string text;
    for (const char* line : FIXTURE_LINES) text += std::string(line) + lineEnd;
    return text;
}

// A null section, key or defaultText is passed on as null. The length of expected is also the
// return value the call must give.
struct StringCase {
    const char* section;
    const char* key;
    const char* defaultText;
    // Counts the terminating NUL: "val1" comes back as "val" under 4 and needs 5 to arrive whole.
    // No row may go above 128, the size of the buffer in the test that walks the table.
    int capacity;
    std::string expected;
};

// Names match without regard to case or to blanks around them, in the request as in the file:
// "padded" finds "[ Padded ]". One matching pair of quotes, single or double, is taken off a
// value, while a lone quote or quotes inside the text stay. Defaults lose their trailing blanks
// and their quotes as well.
const StringCase STRING_CASES[] = {
    {"section1", "name1", "default", 128, "val1"},
    {"SECTION1", "NaMe1", "default", 128, "val1"},
    {"  section1 ", " name1 ", "default", 128, "val1"},
    {"notasection", "name1", "default", 128, "default"},
    {"section1", "notakey", "default", 128, "default"},
    {"section1", "name2", "default", 128, "val2"},
    {"section1", "single", "default", 128, "q"},
    {"section1", "mismatch", "default", 128, "\"abc"},
    {"section1", "inner", "default", 128, "a \"b\" c"},
    {"section1", "semi", "default", 128, "x ; kept"},
    {"section1", "name3", "default", 128, "default"},  // a line without "=" holds no value
    {"section1", "name4", "default", 128, "a"},
    {"section1", "empty", "default", 128, ""},  // present but empty: not the default
    {"section1", "spaced key", "default", 128, "spaced value"},
    {"section2", "anything", "", 128, ""},
    {"padded", "K", "default", 128, "v"},
    {"dup", "a", "default", 128, "first"},
    {"dup", "b", "none", 128, "none"},   // only the first of two same-named sections counts
    {"", "stray", "none", 128, "none"},  // lines before the first header are in no section
    {"x", "y", "default  ", 128, "default"},
    {"x", "y", "one two  ", 128, "one two"},
    {"x", "y", "\"quoted\"", 128, "quoted"},
    {"x", "y", nullptr, 128, ""},
    {"section1", "name1", "default", 4, "val"},
    {"section1", "name1", "default", 5, "val1"},
    {"section1", "name4", "default", 1, ""},
    {"x", "y", "default", 4, "def"},
    {nullptr, "name1", "default", 128, "default"},
    {"section1", nullptr, "default", 128, "default"},
};

// Each row is looked up with a default of 99, so an expected 99 means that the default came back.
struct IntCase {
    const char* key;
    int expected;
};

// Numbers wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1, and its negative gives -1. Reading
// stops at the first character that is no digit, so "42A94967297" gives 42, while "B4294967297"
// and a bare "+" give 0. An empty value gives the default here, though the string lookup returns
// it as empty text.
const IntCase INT_CASES[] = {
    {"minus", -1}, {"plus", 1},   {"wrap", 0},     {"wrap1", 1}, {"negwrap", -1}, {"trail", 42},
    {"letter", 0}, {"blank", 99}, {"missing", 99}, {"lead", 12}, {"quoted", 7},   {"nodigits", 0},
};

class ProfileLookup : public ::testing::TestWithParam<const char*> {
protected:
    // Must stay above path: members are initialized in order of declaration, and path's
    // initializer writes the fixture through folder.
    TempFolder folder;
    std::string path = folder.Write("fixture.ini", FixtureText(GetParam()));
};

TEST_P(ProfileLookup, StringsFollowTheLookupRules) {
    for (const StringCase& c : STRING_CASES) {
        // A std::string must not be built from a null pointer, so null names are spelled out for
        // the trace.
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" +
                     (c.key ? c.key : "(null)") + " capacity " + std::to_string(c.capacity));
        char buffer[128];
        // With every byte set to 'Z', a buffer the call never touched cannot pass for a correct
        // empty result.
        std::memset(buffer, 'Z', sizeof buffer);
        const int stored =
            GetPrivateProfileStringA(c.section, c.key, c.defaultText, buffer, c.capacity, path);
        EXPECT_EQ(std::string(buffer), c.expected);
        // The count leaves out the terminator and is that of the text stored, not of the full
        // value: 3 for "val1" cut to "val".
        EXPECT_EQ(stored, static_cast<int>(c.expected.size()));
    }
}

TEST_P(ProfileLookup, IntegersFollowTheConversionRules) {
    for (const IntCase& c : INT_CASES) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileIntA("numbers", c.key, 99, path), c.expected);
    }
    // The default comes back whole even at the lowest int, although "minus" does exist in another
    // section.
    EXPECT_EQ(GetPrivateProfileIntA("nosuch", "minus", INT_MIN, path), INT_MIN);
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test, so
// the line breaks themselves cannot serve.
std::string LineEndingName(const ::testing::TestParamInfo<const char*>& ending) {
    // Copied to a std::string so that == compares characters; on the bare pointers it would
    // compare addresses.
    const std::string text = ending.param;
    return text == "\r\n" ? "CRLF" : text == "\n" ? "LF" : "CR";
}

INSTANTIATE_TEST_SUITE_P(LineEndings, ProfileLookup, ::testing::Values("\r\n", "\n", "\r"),
                         LineEndingName);

TEST(ProfileRead, MissingOrUnreadableFilesGiveTheDefault) {
    TempFolder folder;
    // A directory can be opened for reading on Linux but gives no bytes, which is a different
    // failure from a missing file.
    std::filesystem::create_directory(folder.File("folder.ini"));
    for (const std::string& path : {folder.File("absent.ini"), folder.File("folder.ini"),
                                    std::string(), folder.File("absent/x.ini")}) {
        SCOPED_TRACE(path);
        char buffer[16];
        // 7 is the length of "default", so the count describes the default just as it would a
        // value found.
        EXPECT_EQ(GetPrivateProfileStringA("s", "k", "default", buffer, sizeof buffer, path), 7);
        EXPECT_STREQ(buffer, "default");
        EXPECT_EQ(GetPrivateProfileIntA("s", "k", -7, path), -7);
    }
}

// Capacity 0 leaves no room even for a terminator, so the buffer must keep "xyz". A null buffer
// gets the same 0 although the call claims 10 bytes.
TEST(ProfileRead, ZeroCapacityLeavesTheBufferAlone) {
    TempFolder folder;
    const std::string path = folder.Write("a.ini", "[s]\r\nk=value\r\n");
    char buffer[4] = {'x', 'y', 'z', '\0'};
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", buffer, 0, path), 0);
    EXPECT_STREQ(buffer, "xyz");
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", nullptr, 10, path), 0);
}

TEST(ProfileRead, EveryCallSeesTheFileAsItIsNow) {
    TempFolder folder;
    const std::string path = folder.Write("a.ini", "[Test]\nProfileInt=123\n");
    EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 0, path), 123);
    // The new text is as long as the old and follows it at once, so the size does not betray the
    // change and the time stamp may not either.
    folder.Write("a.ini", "[Test]\nProfileInt=124\n");
    EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 0, path), 124);
    std::filesystem::remove(path);
    EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 421, path), 421);
}

TEST(ProfileRead, ToleratesANulByteAfterTheLastLine) {
    TempFolder folder;
    // The length 11 keeps the NUL in the string: two lines of 5 bytes each, line breaks included,
    // and the NUL itself. Without a length the constructor would stop before it.
    const std::string path = folder.Write("a.ini", std::string("[s]\r\nk=v\r\n\0", 11));
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", buffer, sizeof buffer, path), 1);
    EXPECT_STREQ(buffer, "v");
}

// Files whose modification time lies well in the past, as installed settings and skins do: only
// those are trusted to the cache.
class ProfileCacheTest : public ::testing::Test {
public:  // the cases' lambdas change the file through the fixture
    TempFolder folder;
    std::string path = folder.File("settings.ini");
    // A span in seconds that Age subtracts from the present, not a point in time.
    static constexpr time_t AN_HOUR_AGO = 3600;

    // Sets the file's modification time to seconds + nanoseconds before now.
    void Age(const std::string& file, time_t seconds, long nanoseconds = 0) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // UTIME_OMIT leaves the access time alone. The nanosecond field is filled in outright, not
        // counted back from now, so Age(path, 3600) gives a whole second and a third argument of 1
        // a time one nanosecond into it.
        timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    // Rewrites the bytes in place: the same inode and, for text of the old length, the same size.
    void Overwrite(const std::string& file, const std::string& bytes) {
        // "r+b" neither creates nor truncates the file, so text shorter than the old would leave
        // the old tail behind it.
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // A missing key shows as "default". The buffer holds values of up to 31 characters; longer
    // ones would come back cut.
    std::string Value(const char* key) {
        char buffer[32];
        GetPrivateProfileStringA("s", key, "default", buffer, sizeof buffer, path);
        return buffer;
    }
    struct stat Status() const {
        // The word struct is required, because stat is also the name of the function called next.
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info;
    }
};

TEST_F(ProfileCacheTest, AnUnchangedFileIsReadOnceForAllLookups) {
    // The second section, "[S]", and the empty value check that answers from the cache keep the
    // lookup rules: the first section wins, and empty is not missing.
    folder.Write("settings.ini", "[s]\r\nk=1\r\nempty=\r\n[S]\r\nk=second\r\n");
    Age(path, AN_HOUR_AGO);
    // Only the difference is compared, since earlier tests in the same process may already have
    // raised the count.
    const std::uint64_t before = ProfileFileReads();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Value("k"), "1");
        EXPECT_EQ(Value("EMPTY"), "");
        EXPECT_EQ(Value("missing"), "default");
        EXPECT_EQ(GetPrivateProfileIntA("S", "K", 7, path), 1);
    }
    // Three rounds of four lookups share a single read; a missing key and an integer lookup must
    // not cost another.
    EXPECT_EQ(ProfileFileReads() - before, 1u);
}

TEST_F(ProfileCacheTest, AFileThatIsNoLongerTheSameOneIsReadAgain) {
    struct Case {
        const char* name;
        // Gets the fixture as an argument because the lambdas capture nothing. An ASSERT_ that
        // fails inside one leaves just that lambda, and the lookups after it still run.
        std::function<void(ProfileCacheTest&)> change;
        const char* k;      // the value of k after the change
        const char* added;  // the value of a key the change may add
    };
    const Case cases[] = {
        {"rewritten in place, modification time one nanosecond later",
         [](ProfileCacheTest& t) {
             // The length is unchanged and the inode stays, which leaves the modification time to
             // tell the versions apart, with 1 against 0 in its nanosecond field.
             t.Overwrite(t.path, "[s]\r\nk=2\r\n");
             t.Age(t.path, AN_HOUR_AGO, 1);
         },
         "2", "default"},
        {"replaced by another file of the same size and modification time",
         [](ProfileCacheTest& t) {
             // Taken before the rename, while path still leads to the old file.
             const struct stat old = t.Status();
             const std::string other = t.folder.Write("other.ini", "[s]\r\nk=2\r\n");
             // Gives the new file the old one's modification time, so that the inode number is
             // what sets the two apart.
             timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             ASSERT_EQ(std::rename(other.c_str(), t.path.c_str()), 0);
             const struct stat now = t.Status();
             ASSERT_EQ(now.st_size, old.st_size);
             ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
             // Holds because both files exist side by side until the rename, and two files of one
             // file system cannot share an inode number.
             ASSERT_NE(now.st_ino, old.st_ino);
         },
         "2", "default"},
        {"grown by a key added while running",
         [](ProfileCacheTest& t) {
             // The temporary stream closes at the end of this statement. The line must be on file
             // before Age runs, since a later write would renew the modification time.
             std::ofstream(t.path, std::ios::binary | std::ios::app) << "added=yes\r\n";
             t.Age(t.path, AN_HOUR_AGO);
         },
         "1", "yes"},
        {"written by this process",
         [](ProfileCacheTest& t) {
             ASSERT_EQ(WritePrivateProfileStringA("s", "k", "2", t.path), 1);
             ASSERT_EQ(WritePrivateProfileStringA("s", "added", "yes", t.path), 1);
         },
         "2", "yes"},
        {"removed", [](ProfileCacheTest& t) { std::filesystem::remove(t.path); }, "default",
         "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the same file, whatever the case before it changed or removed.
        folder.Write("settings.ini", "[s]\r\nk=1\r\n");
        Age(path, AN_HOUR_AGO);
        ASSERT_EQ(Value("k"), "1");
        ASSERT_EQ(Value("k"), "1");  // now from the cache
        c.change(*this);
        EXPECT_EQ(Value("k"), c.k);
        EXPECT_EQ(Value("added"), c.added);
    }
}

TEST_F(ProfileCacheTest, AFileJustModifiedIsReadAtEveryLookup) {
    // Two same-size versions within one tick of the clock look alike to stat.
    folder.Write("settings.ini", "[s]\r\nk=1\r\n");
    EXPECT_EQ(Value("k"), "1");
    const struct stat first = Status();
    Overwrite(path, "[s]\r\nk=2\r\n");
    // Puts the old modification time back, so that inode, size and time all equal those of the
    // version just read. The next lookup must find the new value all the same.
    timespec times[2] = {{0, UTIME_OMIT}, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(Value("k"), "2");
}

// No file exists at first: path is only a name in a new folder, and a test that needs content puts
// it there with folder.Write.
class ProfileWrite : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.File("spindle.ini");

    // Goes through the function under test and expects success, unlike folder.Write, which sets
    // the file's raw bytes.
    void Write(const char* section, const char* key, const char* text) {
        SCOPED_TRACE(std::string(section ? section : "(null)") + "/" + (key ? key : "(null)"));
        ASSERT_EQ(WritePrivateProfileStringA(section, key, text, path), 1);
    }
    std::string Bytes() const { return TempFolder::Read(path); }
    // The order of a directory_iterator is unspecified, so comparing with a list is sound for a
    // single name, which is what the tests expect. A leftover temporary file would show up as a
    // second one.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(ProfileWrite, BuildsANewFileSectionBySection) {
    Write("App1", "key1", "string1");
    Write("App1", "key2", "string2");
    Write("App2", "key4", "string4");
    // Must land at the end of App1, before the App2 header that already follows, and not at the
    // end of the file.
    Write("App1", "key3", "string3");
    // An empty text is a value and leaves "empty="; a null text is what deletes a key.
    Write("App3", "empty", "");
    EXPECT_EQ(Bytes(),
              "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n"
              "[App2]\r\nkey4=string4\r\n[App3]\r\nempty=\r\n");
}

TEST_F(ProfileWrite, DeletesKeysAndSectionsAndNothingElse) {
    folder.Write("spindle.ini",
                 "[App1]\r\nkey1=string1\r\nkey2=string2\r\n[App2]\r\nkey4=string4\r\n"
                 "[App3]\r\nkey5=string5\r\n");
    Write("App1", "KEY2", nullptr);
    EXPECT_EQ(Bytes(),
              "[App1]\r\nkey1=string1\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n");
    Write("App1", "key2", nullptr);  // already gone: still a success, nothing changes
    Write("nosuch", nullptr, nullptr);
    EXPECT_EQ(Bytes(),
              "[App1]\r\nkey1=string1\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n");
    // A null key removes the header and all lines of the section, and the text given with it has
    // no effect.
    Write("App1", nullptr, "ignored");
    Write("app2", nullptr, nullptr);
    // Removing the last key leaves the section's header in place.
    Write("App3", "key5", nullptr);
    EXPECT_EQ(Bytes(), "[App3]\r\n");
}

TEST_F(ProfileWrite, KeepsEveryOtherByteOfAHandWrittenFile) {
    const std::string before =
        "; settings edited by hand\n"
        "orphan = 1\n"
        "[System]\n"
        "Stretch = 0   ; keep me\n"
        "\n"
        "[Panel Position]\n"
        "x =   5  \n"
        "; trailing comment\n"
        "\n"
        "[Other]\n"
        "Y=3";
    folder.Write("spindle.ini", before);
    // Replaces the value alone: the name keeps its lower case and the blanks around "=" stay, so
    // "x =   5  " becomes "x =   -12". The blanks behind the old value go with it.
    Write("panel position", "X", "-12");
    // A new key goes behind the section's last line that is not blank, here the comment, so the
    // empty line still parts it from "[Other]". It ends in CRLF although its neighbours end in LF.
    Write("Panel Position", "Y", "40");
    // The file stops at "Y=3" with no line break, so one has to be added or the two keys would run
    // together.
    Write("Other", "Z", "9");
    Write("New", "Key", "v");
    EXPECT_EQ(Bytes(),
              "; settings edited by hand\n"
              "orphan = 1\n"
              "[System]\n"
              "Stretch = 0   ; keep me\n"
              "\n"
              "[Panel Position]\n"
              "x =   -12\n"
              "; trailing comment\n"
              "Y=40\r\n"
              "\n"
              "[Other]\n"
              "Y=3\r\n"
              "Z=9\r\n"
              "[New]\r\nKey=v\r\n");
}

TEST_F(ProfileWrite, KeepsForeignBytesAndGivesAValuelessKeyItsValue) {
    const char JUNK[] = "\x01\x02\0\0 not a profile \0\xff\x7f end";
    // sizeof sees the whole array, including the NULs inside it where strlen would stop; the 1
    // taken off is the literal's own terminator.
    const std::string junk(JUNK, sizeof JUNK - 1);
    folder.Write("spindle.ini", junk + "\r\n[s]\r\nflag\r\n");
    // A lookup treats "flag" without "=" as absent, yet the write must complete that line and not
    // add a second one.
    Write("s", "flag", "1");
    Write("t", "k", "v");
    EXPECT_EQ(Bytes(), junk + "\r\n[s]\r\nflag=1\r\n[t]\r\nk=v\r\n");
    char buffer[8];
    // This 1 is the number of characters stored, not the value.
    EXPECT_EQ(GetPrivateProfileStringA("s", "flag", "", buffer, sizeof buffer, path), 1);

    folder.Write("spindle.ini", junk);  // no line break at the end: one is added first
    Write("section1", "key1", "string1");
    EXPECT_EQ(Bytes(), junk + "\r\n[section1]\r\nkey1=string1\r\n");
}

TEST_F(ProfileWrite, ReplacesTheFileAtomicallyAndKeepsItsPermissions) {
    folder.Write("spindle.ini", "[s]\r\nk=1\r\n");
    ::chmod(path.c_str(), 0640);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    Write("s", "k", "2");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place instead of renamed over";
    // The mask drops the file type bits of st_mode and keeps the permission bits. A newly created
    // file would not have 0640 by itself, so the mode must be carried over.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"spindle.ini"});

    Write("s", "k", "2");  // same value: the file is left as it is
    struct stat same {};
    ASSERT_EQ(::stat(path.c_str(), &same), 0);
    // An equal inode number shows that no new file was renamed over this one.
    EXPECT_EQ(same.st_ino, after.st_ino);
}

TEST_F(ProfileWrite, RefusedRequestsChangeNothing) {
    EXPECT_EQ(WritePrivateProfileStringA(nullptr, "k", "v", path), 0);
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", "v", ""), 0);
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", "v", folder.File("absent/spindle.ini")), 0);
    std::filesystem::create_directory(folder.File("folder.ini"));
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", "v", folder.File("folder.ini")), 0);
    // The folder made by the test is the sole entry: the refused calls left no profile, no
    // "absent" folder and no temporary file.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"folder.ini"});

    // A delete on a file that does not exist succeeds and leaves an empty file.
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", nullptr, path), 1);
    EXPECT_EQ(Bytes(), "");
}

// Runs body with an effective user that the permission bits apply to: root ignores them.
void AsUnprivilegedUser(const std::function<void()>& body) {
    // Remembered before the switch, because geteuid gives the other user's ID afterwards.
    const bool root = ::geteuid() == 0;
    if (root) {
        // seteuid changes the effective ID alone, which lets the process return to root below;
        // setuid called as root would give root up for good. The body must return normally, or the
        // switch back is skipped.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    body();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
}

TEST_F(ProfileWrite, UnwritableOrUnreadableFileOrFolderReturnsZeroAndKeepsTheOldFile) {
    const std::string old = "[Panel Position]\r\nX=1\r\n";
    folder.Write("spindle.ini", old);
    ::chmod(path.c_str(), 0444);
    ::chmod(folder.Path().c_str(), 0777);  // only the file's own mark stands in the way
    // Neither 0 nor 1, so a body that never ran cannot pass for a refused write.
    int readOnlyFile = -1;
    AsUnprivilegedUser(
        [&] { readOnlyFile = WritePrivateProfileStringA("Panel Position", "X", "2", path); });
    EXPECT_EQ(readOnlyFile, 0);
    EXPECT_EQ(Bytes(), old);

    ::chmod(path.c_str(), 0222);  // writable but unreadable: rewriting it would lose its lines
    int unreadable = -1;
    AsUnprivilegedUser(
        [&] { unreadable = WritePrivateProfileStringA("Panel Position", "Y", "2", path); });
    EXPECT_EQ(unreadable, 0);
    ::chmod(path.c_str(), 0666);
    // Read after the mode is opened up again: with 0222 the test itself could not read the file
    // unless run as root.
    EXPECT_EQ(Bytes(), old);

    ::chmod(folder.Path().c_str(), 0555);
    // Mode 0555 on the folder forbids adding or renaming entries, which replacing the file needs,
    // even though the file itself is now writable.
    int readOnlyFolder = -1;
    AsUnprivilegedUser(
        [&] { readOnlyFolder = WritePrivateProfileStringA("Panel Position", "X", "2", path); });
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(readOnlyFolder, 0);
    EXPECT_EQ(Bytes(), old);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"spindle.ini"});
}

TEST_F(ProfileWrite, WritesThroughSymbolicLinksAndKeepsThem) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // A relative target is resolved from the folder that holds the link, not from the working
        // directory.
        std::vector<std::pair<std::string, std::string>> links;  // link name -> what it points to
        std::string target;                                      // the file that gets written
        // False for the dangling link, where the write has to create the file the link names.
        bool targetExists;
    };
    const std::string real = folder.File("real/settings.ini");
    const Case cases[] = {
        {"relative", {{"spindle.ini", "real/settings.ini"}}, real, true},
        {"absolute", {{"spindle.ini", real}}, real, true},
        {"chain", {{"spindle.ini", "hop.ini"}, {"hop.ini", "real/settings.ini"}}, real, true},
        {"dangling", {{"spindle.ini", "real/new.ini"}}, folder.File("real/new.ini"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(folder.File("real"), ignored);
        // Removes the link itself, not what it points to. One left from the case before would make
        // create_symlink throw.
        for (const auto& link : c.links) fs::remove(folder.File(link.first), ignored);
        fs::create_directory(folder.File("real"));
        if (c.targetExists) folder.Write("real/settings.ini", "[Other]\r\nkept=1\r\n");
        for (const auto& link : c.links) fs::create_symlink(link.second, folder.File(link.first));

        Write("Panel Position", "X", "5");
        // A rename over path would put a plain file in the link's place, so the new file has to go
        // where the last link points.
        EXPECT_TRUE(fs::is_symlink(path));
        const std::string expected = std::string(c.targetExists ? "[Other]\r\nkept=1\r\n" : "") +
                                     "[Panel Position]\r\nX=5\r\n";
        EXPECT_EQ(TempFolder::Read(c.target), expected);
    }
}

TEST_F(ProfileWrite, ALoopOfLinksIsRefused) {
    // The first argument is what the link points to: spindle.ini leads to loop.ini and that back
    // to spindle.ini, so following them has to end in a refusal.
    std::filesystem::create_symlink("loop.ini", path);
    std::filesystem::create_symlink("spindle.ini", folder.File("loop.ini"));
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", "v", path), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

}  // namespace
