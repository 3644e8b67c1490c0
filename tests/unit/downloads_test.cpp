// Download naming against a real folder, and the two download hooks.

#include "downloads.h"
#include "fakes.h"

#include <murvo/web/utf8.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace murvo;
namespace fs = std::filesystem;

namespace {

// File names compared as UTF-8 whatever the platform's native encoding.
std::string name_of(const fs::path& path)
{
    // u8string() gives UTF-8 on every platform, converting from wide characters on Windows. Its
    // char8_t elements are then copied one by one into a std::string, so that results compare with
    // the expected names byte for byte.
    const std::u8string name = path.filename().u8string();
    return { name.begin(), name.end() };
}

// Test names are written as UTF-8; the platform may hold paths otherwise.
fs::path utf8_path(const std::string& text)
{
    // A path built from a std::u8string is read as UTF-8. Built from the std::string itself, it
    // would be read in the narrow native encoding on Windows, and names such as the snowman's
    // would come out different.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Labels the trace of a failed row, since the same proposal can run under both rule sets and the
// name alone would not tell which one failed.
const char* rules_name(FileNameRules rules)
{
    return rules == FileNameRules::Windows ? "Windows rules" : "POSIX rules";
}

// Names chosen in a folder that is only a set of taken names, so that both
// rule sets run on every platform.
class NameSet {
public:
    // The taken names are stored as whole paths under m_folder, because choose_download_path hands
    // its predicate whole paths and the set looks for exact matches. Bare names would never match.
    NameSet(FileNameRules rules, const std::vector<std::string>& existing)
        : m_rules(rules)
    {
        for (const std::string& name : existing)
            m_taken.insert(m_folder / utf8_path(name));
    }

    std::string download(const std::string& proposed)
    {
        const auto is_taken = [&](const fs::path& path) { return m_taken.contains(path); };
        // The largest 32-bit number as the highest one to try means that running out of numbers
        // plays no part here; only the set of taken names and the rules decide.
        const auto chosen = choose_download_path(m_folder, utf8_path(proposed), USUAL_FILE_NAME_LIMIT, is_taken,
            std::numeric_limits<std::uint32_t>::max(), m_rules);
        if (!chosen)
            return "<none>";
        EXPECT_EQ(chosen->parent_path(), m_folder);
        m_taken.insert(*chosen);
        return name_of(*chosen);
    }

private:
    // Has to be declared before m_taken and m_rules or at least be initialized before the
    // constructor's body, which builds paths from it; as a member initializer it is.
    const fs::path m_folder = "/d";
    FileNameRules m_rules;
    std::set<fs::path> m_taken;
};

// A fresh, empty Downloads folder per test.
class DownloadFolder : public testing::Test {
protected:
    // The suite, the test and a random number all go into the folder's name, so tests running at
    // the same time don't share files. Downloads sits one level below m_root, which leaves room
    // beside it for things that must be outside the folder, such as the missing target of the
    // dangling link.
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path()
            / (std::string("murvo-downloads-") + info->test_suite_name() + "-" + info->name() + "-"
                + std::to_string(std::random_device {}()));
        fs::remove_all(m_root);
        m_folder = m_root / "Downloads";
        fs::create_directories(m_folder);
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the dangling link goes
    // with the rest of the tree.
    void TearDown() override { fs::remove_all(m_root); }

    void touch(const std::string& name) const { std::ofstream(m_folder / utf8_path(name)) << "x"; }
    // Deletes and recreates the folder, so that the files of one row don't count as taken names in
    // the next one within the same test.
    void empty_folder() const
    {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }

    // Chooses a name, then takes it, as the webview would by writing the file.
    std::string download(const std::string& proposed) const { return download_path(utf8_path(proposed)); }
    // Takes a native path, for proposals that are not valid text and so can't go through utf8_path
    // on every platform. The short form of choose_download_path looks at the real folder, so the
    // file written here is what makes the next call with the same proposal pick another name.
    std::string download_path(const fs::path& proposed) const
    {
        const auto chosen = choose_download_path(m_folder, proposed);
        if (!chosen)
            return "<none>";
        EXPECT_EQ(chosen->parent_path(), m_folder);
        std::ofstream(*chosen) << "x";
        return name_of(*chosen);
    }

    fs::path m_root;
    fs::path m_folder;
};

} // namespace

TEST_F(DownloadFolder, RepeatedDownloadsAreNumberedBeforeTheExtension)
{
    // Both is for names on which the two rule sets agree; the other two values keep a row to one
    // rule set, where the same proposal may have a different outcome under the other.
    enum class Under { Both, Posix, Windows };
    struct Row {
        Under under;
        std::string proposed;
        std::vector<std::string> names; // three downloads in a row
        // These names are put in place before the first download. With "report.pdf", "report
        // (1).pdf" and "report (4).pdf" there, three downloads get 2, 3 and 5: gaps are filled
        // from the lowest number, and the count then steps over 4.
        std::vector<std::string> existing = {}; // in the folder before them
    };
    const std::string snowman_resume = "r\xC3\xA9sum\xC3\xA9 \xE2\x98\x83";
    const std::string superscript_one = "\xC2\xB9";
    const std::string superscript_three = "\xC2\xB3";
    // The number goes before the last dot, so "archive.tar.gz" becomes "archive.tar (1).gz", but a
    // leading dot alone starts no extension, as in ".bashrc (1)". Under Windows rules the name is
    // cleaned before it is compared with the device names: "COM1 " loses its space, is then a
    // device and starts at "COM1 (1)", while "CON:" turns into "CON_", which is no device and
    // needs no number at first.
    const Row rows[] = {
        { Under::Both, "/home/u/Downloads/report.pdf", { "report.pdf", "report (1).pdf", "report (2).pdf" } },
        { Under::Both, "archive.tar.gz", { "archive.tar.gz", "archive.tar (1).gz", "archive.tar (2).gz" } },
        { Under::Both, "notes", { "notes", "notes (1)", "notes (2)" } },
        { Under::Both, ".bashrc", { ".bashrc", ".bashrc (1)", ".bashrc (2)" } },
        { Under::Both, ".config.json", { ".config.json", ".config (1).json", ".config (2).json" } },
        { Under::Both, snowman_resume + ".txt",
            { snowman_resume + ".txt", snowman_resume + " (1).txt", snowman_resume + " (2).txt" } },
        { Under::Both, "report.pdf", { "report (2).pdf", "report (3).pdf", "report (5).pdf" },
            { "report.pdf", "report (1).pdf", "report (4).pdf" } },
        // No usable last component.
        { Under::Both, "/tmp/", { "download", "download (1)", "download (2)" } },
        // Near device names, but none: the device is not the part before
        // the first dot, or has another number or more letters.
        { Under::Both, "my.con.txt", { "my.con.txt", "my.con (1).txt", "my.con (2).txt" } },
        { Under::Both, "COM0.txt", { "COM0.txt", "COM0 (1).txt", "COM0 (2).txt" } },
        { Under::Both, "console.log", { "console.log", "console (1).log", "console (2).log" } },
        { Under::Both, "LPT10", { "LPT10", "LPT10 (1)", "LPT10 (2)" } },

        // What POSIX names hold, kept exactly.
        { Under::Posix, "notes.", { "notes.", "notes (1).", "notes (2)." } },
        { Under::Posix, "report.pdf ", { "report.pdf ", "report (1).pdf ", "report (2).pdf " } },
        { Under::Posix, "...", { "...", ".. (1).", ".. (2)." } },
        { Under::Posix, "CON.txt", { "CON.txt", "CON (1).txt", "CON (2).txt" } },
        { Under::Posix, "NUL.tar.gz", { "NUL.tar.gz", "NUL.tar (1).gz", "NUL.tar (2).gz" } },
        { Under::Posix, "what? <draft>.txt",
            { "what? <draft>.txt", "what? <draft> (1).txt", "what? <draft> (2).txt" } },

        // Windows drops trailing dots and spaces: "notes." is the file
        // "notes", and a name of dots and spaces is no name.
        { Under::Windows, "notes.", { "notes", "notes (1)", "notes (2)" } },
        { Under::Windows, "notes.", { "notes (1)", "notes (2)", "notes (3)" }, { "notes" } },
        { Under::Windows, "report.pdf. . ", { "report (2).pdf", "report (3).pdf", "report (4).pdf" },
            { "report.pdf", "report (1).pdf" } },
        { Under::Windows, "...", { "download", "download (1)", "download (2)" } },
        { Under::Windows, "/tmp/ . ", { "download", "download (1)", "download (2)" } },
        // Device names count as taken, in any case, with any extension, and
        // with spaces before the dot; the number goes right after the device.
        { Under::Windows, "CON", { "CON (1)", "CON (2)", "CON (3)" } },
        { Under::Windows, "con.txt", { "con (1).txt", "con (2).txt", "con (3).txt" } },
        { Under::Windows, "NUL.tar.gz", { "NUL (1).tar.gz", "NUL (2).tar.gz", "NUL (3).tar.gz" } },
        { Under::Windows, "Lpt9 .log", { "Lpt9  (1).log", "Lpt9  (2).log", "Lpt9  (3).log" } },
        { Under::Windows, "aux.", { "aux (1)", "aux (2)", "aux (3)" } },
        { Under::Windows, "COM1 ", { "COM1 (1)", "COM1 (2)", "COM1 (3)" } },
        { Under::Windows, "Prn.Txt", { "Prn (2).Txt", "Prn (3).Txt", "Prn (4).Txt" }, { "Prn (1).Txt" } },
        { Under::Windows, "COM" + superscript_one + ".txt",
            { "COM" + superscript_one + " (1).txt", "COM" + superscript_one + " (2).txt",
                "COM" + superscript_one + " (3).txt" } },
        { Under::Windows, "lpt" + superscript_three,
            { "lpt" + superscript_three + " (1)", "lpt" + superscript_three + " (2)",
                "lpt" + superscript_three + " (3)" } },
        // Characters that Windows refuses become "_".
        { Under::Windows, "what? <draft>.txt",
            { "what_ _draft_.txt", "what_ _draft_ (1).txt", "what_ _draft_ (2).txt" } },
        { Under::Windows, "a\"b|c*d:e.txt", { "a_b_c_d_e.txt", "a_b_c_d_e (1).txt", "a_b_c_d_e (2).txt" } },
        { Under::Windows, "tab\there\x1F.txt", { "tab_here_.txt", "tab_here_ (1).txt", "tab_here_ (2).txt" } },
        { Under::Windows, "CON:", { "CON_", "CON_ (1)", "CON_ (2)" } },
    };
    // A row for both rule sets runs twice against a fresh NameSet, and once more on disk under the
    // platform's own rules. The disk pass calls the short form of choose_download_path, so it also
    // covers the real check for taken names, which the set replaces in the other passes.
    for (const Row& row : rows) {
        for (const FileNameRules rules : { FileNameRules::Posix, FileNameRules::Windows }) {
            if ((row.under == Under::Posix && rules != FileNameRules::Posix)
                || (row.under == Under::Windows && rules != FileNameRules::Windows))
                continue;
            SCOPED_TRACE(std::string(rules_name(rules)) + ": " + row.proposed);
            NameSet names(rules, row.existing);
            for (const std::string& name : row.names)
                EXPECT_EQ(names.download(row.proposed), name);
            // The real folder is used with the platform's rules only: names such as "CON.txt" or
            // "notes.", which POSIX rules keep, can't be created as ordinary files of that name on
            // Windows.
            if (rules != PLATFORM_FILE_NAME_RULES)
                continue;
            // And the same in a real folder, with the platform's own rules.
            SCOPED_TRACE("in a real folder");
            empty_folder();
            for (const std::string& name : row.existing)
                touch(name);
            for (const std::string& name : row.names)
                EXPECT_EQ(download(row.proposed), name);
        }
    }
}

TEST_F(DownloadFolder, UnusableNamesFallBackToDownload)
{
    // An empty path and a bare root have no last component to take a name from.
    std::vector<fs::path> rows = { "", "/" };
#ifdef _WIN32
    // An unpaired surrogate is what a Windows name holds that is not text.
    rows.push_back(fs::path(std::wstring(L"name-") + wchar_t(0xD800) + L".bin"));
#else
    // Bytes that are not UTF-8: invalid, a surrogate, an overlong form.
    rows.push_back("name-\xFF\xFE.bin");
    // ED A0 80 encodes the surrogate U+D800, and C0 AF in the next row is a two-byte form of "/".
    // A strict UTF-8 check refuses both, and the whole name is then given up, extension included,
    // rather than repaired.
    rows.push_back("\xED\xA0\x80.txt");
    rows.push_back("x\xC0\xAF.txt");
#endif
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The row is traced by its index, since some of these names are not text that could be
        // printed.
        SCOPED_TRACE(testing::Message() << "row " << i);
        const fs::path& proposed = rows[i];
        empty_folder();
        EXPECT_EQ(download_path(proposed), "download");
        // The fallback name is numbered like any other, so a second unusable name does not land on
        // the first one's file.
        EXPECT_EQ(download_path(proposed), "download (1)");
    }
}

TEST_F(DownloadFolder, HostileNamesStayDirectlyInsideTheFolder)
{
    // The last two rows give their length because a plain literal would end at the embedded zero
    // byte: "..\0.txt" has 7 bytes and would otherwise be just "..".
    const std::string rows[] = {
        "..",
        ".",
        "/home/u/Downloads/..",
        "../../etc/passwd",
        "a/../..",
        std::string("..\0.txt", 7),
        std::string("evil\0/../../x", 13),
    };
    for (const std::string& proposed : rows) {
        SCOPED_TRACE(proposed);
        const auto chosen = choose_download_path(m_folder, utf8_path(proposed));
        ASSERT_TRUE(chosen);
        // This alone is not enough: the parent of "Downloads/.." is also "Downloads" when paths
        // are compared as text. That is why "." and ".." are ruled out by name below.
        EXPECT_EQ(chosen->parent_path(), m_folder);
        const std::string name = name_of(*chosen);
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        // System calls end a path at the first zero byte, so a name that kept one would be opened
        // as the part before it, which for "..\0.txt" is the parent folder.
        EXPECT_EQ(name.find('\0'), std::string::npos);
    }
    // "../../etc/passwd" keeps only its last component.
    EXPECT_EQ(choose_download_path(m_folder, "../../etc/passwd")->filename(), "passwd");
}

TEST_F(DownloadFolder, ADanglingLinkOccupiesItsName)
{
    std::error_code error;
    // The target does not exist, so a check that follows links would call the name free. Writing
    // to it would then create "nowhere" in m_root, outside the Downloads folder.
    fs::create_symlink(m_root / "nowhere", m_folder / "report.pdf", error);
    // Creating links can need a privilege, notably on Windows, so a refusal skips the test instead
    // of failing it.
    if (error)
        GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    EXPECT_EQ(download("report.pdf"), "report (1).pdf");
}

TEST_F(DownloadFolder, AFolderOccupiesItsName)
{
    fs::create_directory(m_folder / "photos");
    // A folder can't be written as a file, so its name counts as taken just as a file's does.
    EXPECT_EQ(download("photos"), "photos (1)");
}

TEST(ChooseDownloadPath, GivesUpInsteadOfWrappingAround)
{
    std::vector<fs::path> asked;
    // Records each path in the order it is asked about and never lets one through, so the test
    // sees both the full list of attempts and the point where they stop.
    const auto everything_taken = [&](const fs::path& path) {
        asked.push_back(path);
        return true;
    };
    // The maximum of 3 is the last number tried and not the count of attempts: the plain name
    // comes first, then 1, 2 and 3, which makes four questions before the result is empty.
    EXPECT_EQ(choose_download_path("/d", "a.txt", USUAL_FILE_NAME_LIMIT, everything_taken, 3), std::nullopt);
    const std::vector<fs::path> expected = { "/d/a.txt", "/d/a (1).txt", "/d/a (2).txt", "/d/a (3).txt" };
    EXPECT_EQ(asked, expected);

    // A device name is never even asked about; its numbered names are.
    asked.clear();
    // With a maximum of 2 there are only two questions, as the plain device name is passed over
    // without asking. The answer would not matter anyway: such a name is unusable even in an empty
    // folder.
    EXPECT_EQ(
        choose_download_path("/d", "NUL.tar.gz", USUAL_FILE_NAME_LIMIT, everything_taken, 2, FileNameRules::Windows),
        std::nullopt);
    const std::vector<fs::path> expected_windows = { "/d/NUL (1).tar.gz", "/d/NUL (2).tar.gz" };
    EXPECT_EQ(asked, expected_windows);
}

TEST(ChooseDownloadPath, SkipsTakenNumbers)
{
    const std::set<fs::path> taken = { "/d/a.txt", "/d/a (1).txt", "/d/a (2).txt", "/d/a (4).txt" };
    const auto is_taken = [&](const fs::path& path) { return taken.count(path) != 0; };
    // The plain name, 1 and 2 are taken, so 3 is the lowest free number, although 4 exists. The
    // proposal's own folder, "/elsewhere", has no part in the result.
    EXPECT_EQ(
        choose_download_path("/d", "/elsewhere/a.txt", USUAL_FILE_NAME_LIMIT, is_taken), fs::path("/d/a (3).txt"));
}

TEST(ChooseDownloadPath, ShortensOnlyWhatTheFileSystemCannotHold)
{
    const std::string e_acute = "\xC3\xA9"; // 2 bytes
    const std::string snowman = "\xE2\x98\x83"; // 3 bytes
    const std::string grinning = "\xF0\x9F\x98\x80"; // 4 bytes
    const auto repeat = [](const std::string& text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    struct Row {
        std::string what;
        std::string proposed;
        std::size_t limit;
        // Counts questions, not numbers. With 10, the plain name and the numbers 1 to 9 are
        // refused and " (10)" is accepted. A device name's plain form is never asked about, so
        // there 1 refuses " (1)" and accepts " (2)".
        std::size_t taken; // how many of the names in a row are taken already
        std::string expected;
        FileNameRules rules = FileNameRules::Posix;
    };
    // The stem gets what the limit leaves after the number and the extension: 255 - 4 for " (1)" -
    // 4 for ".pdf" is 247 bytes. It is then cut back to a whole code point: 100 - 4 - 4 leaves 92
    // bytes, which hold 30 snowmen of 3 bytes. For "CONSOLE.txt" with a limit of 7, the number and
    // extension need 8 bytes, so the extension is dropped as well and "CON (1)" fills the limit
    // exactly.
    const Row rows[] = {
        { "a name of exactly the limit is kept", std::string(251, 'a') + ".pdf", 255, 0,
            std::string(251, 'a') + ".pdf" },
        { "one byte over loses one byte of its stem", std::string(252, 'a') + ".pdf", 255, 0,
            std::string(251, 'a') + ".pdf" },
        { "the limit counts bytes, not characters", repeat(e_acute, 150) + ".txt", 255, 0,
            repeat(e_acute, 125) + ".txt" },
        { "the cut never splits a code point", repeat(snowman, 100) + ".txt", 100, 0, repeat(snowman, 32) + ".txt" },
        { "nor a four-byte one", repeat(grinning, 100) + ".txt", 100, 0, repeat(grinning, 24) + ".txt" },
        { "the number fits as well", std::string(251, 'a') + ".pdf", 255, 1, std::string(247, 'a') + " (1).pdf" },
        { "a longer number takes more of the stem", std::string(251, 'a') + ".pdf", 255, 10,
            std::string(246, 'a') + " (10).pdf" },
        { "numbered without an extension", std::string(300, 'n'), 255, 2, std::string(251, 'n') + " (2)" },
        { "numbered, cut between code points", repeat(snowman, 100) + ".txt", 100, 1,
            repeat(snowman, 30) + " (1).txt" },
        { "a name starting with a dot keeps it", "." + std::string(300, 'c'), 255, 0, "." + std::string(254, 'c') },
        { "only the last extension is kept whole", "archive" + std::string(300, 'x') + ".tar.gz", 255, 0,
            "archive" + std::string(245, 'x') + ".gz" },
        { "an extension that leaves no room is cut with the name", "a." + std::string(300, 'x'), 255, 0,
            "a." + std::string(253, 'x') },
        { "and then the number goes at the end", "a." + std::string(300, 'x'), 255, 1,
            "a." + std::string(249, 'x') + " (1)" },
        { "an extension that leaves some room keeps it", "abc." + std::string(252, 'x'), 255, 0,
            "ab." + std::string(252, 'x') },
        // Windows would drop a space or dot that a cut leaves at the end, or
        // open the device that a cut leaves: such a name is not used.
        { "a cut may end in a space", "notes and stuff", 10, 0, "notes and " },
        { "not on Windows", "notes and stuff", 10, 0, "notes  (1)", FileNameRules::Windows },
        { "a cut may leave a device name", "CONSOLE.txt", 7, 0, "CON.txt" },
        { "not on Windows", "CONSOLE.txt", 7, 0, "CON (1)", FileNameRules::Windows },
        // A device name keeps its number right after the device, and what
        // follows gives way: before the last dot, the number would leave
        // the device in front for any number.
        { "a device name too long", "NUL." + std::string(300, 'x'), 255, 0, "NUL (1)." + std::string(247, 'x'),
            FileNameRules::Windows },
        { "a device name too long, numbered", "NUL." + std::string(300, 'x'), 255, 1,
            "NUL (2)." + std::string(247, 'x'), FileNameRules::Windows },
        { "a device name's rest cut to spaces loses them", "NUL.a" + std::string(300, ' ') + "b", 255, 0, "NUL (1).a",
            FileNameRules::Windows },
        { "a device name with room for only a dot of its rest", "COM9.txt", 9, 0, "COM9 (1)", FileNameRules::Windows },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rules_name(row.rules)) + ": " + row.what);
        std::vector<std::string> asked;
        const auto is_taken = [&](const fs::path& path) {
            const std::u8string name = path.filename().u8string();
            asked.emplace_back(name.begin(), name.end());
            // The name has been added before the comparison, so the first question sees a size of
            // 1: with taken at 0 it is answered as free at once, with 1 only the second question
            // is.
            return asked.size() <= row.taken;
        };
        const auto chosen = choose_download_path(
            "/d", utf8_path(row.proposed), row.limit, is_taken, std::numeric_limits<std::uint32_t>::max(), row.rules);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->parent_path(), fs::path("/d"));
        EXPECT_EQ(name_of(*chosen), row.expected);
        // Checks the refused candidates too, not just the chosen name: each one must fit the limit
        // and be whole UTF-8, since in real use it is looked up in the file system.
        for (const std::string& name : asked) {
            EXPECT_LE(name.size(), row.limit) << name;
            EXPECT_TRUE(web::is_valid_utf8(name)) << name;
        }
    }
}

TEST(ChooseDownloadPath, GivesUpWhenNoNumberFits)
{
    // " (1)" alone fills a limit of four bytes.
    const auto taken = [](const fs::path&) { return true; };
    // No byte is left for a stem beside the number, and larger numbers are no shorter, so the
    // search has to end here even though no maximum was given.
    EXPECT_EQ(choose_download_path("/d", "a.txt", 4, taken), std::nullopt);
    // The plain name can still be used when it is free. ".txt" fills all four bytes and leaves no
    // stem, so "a.txt" is cut as a whole, to "a.tx".
    EXPECT_EQ(choose_download_path("/d", "a.txt", 4, [](const fs::path&) { return false; }), fs::path("/d/a.tx"));
}

TEST_F(DownloadFolder, ANameTooLongForTheFolderIsShortenedToItsLimit)
{
    const std::size_t limit = file_name_limit(m_folder);
    // The lengths below subtract up to 8 from an unsigned limit, which would wrap around to a huge
    // string if the limit were smaller than that.
    ASSERT_GE(limit, 16u);
    // Too long by 49 characters with the extension. With a limit of 255 it has 300 letters, is cut
    // to 251 plus ".pdf", and then to 247 plus " (1).pdf"; both results are 255 long.
    const std::string name = std::string(limit + 45, 'l') + ".pdf";
    const std::string expected = std::string(limit - 4, 'l') + ".pdf";
    EXPECT_EQ(download(name), expected);
    // download() does not check whether its write succeeded, so this is what shows that the file
    // system accepts a name of exactly the limit.
    EXPECT_TRUE(fs::exists(m_folder / expected));
    EXPECT_EQ(download(name), std::string(limit - 8, 'l') + " (1).pdf");
}

TEST_F(DownloadFolder, RequestedDownloadMovesIntoTheDownloadsFolder)
{
    touch("report.pdf");
    fakes::FakeAppHandle app;
    app.paths_service.downloads = m_folder;
    runtime::DownloadRequest request { "https://murvo.app/files/1", "/var/tmp/webview/report.pdf" };
    // The request is changed in place: only the last component of the proposed path is kept, moved
    // to the Downloads folder and numbered past the file already there. Nothing is announced yet
    // at this point.
    handle_download(request, app);
    EXPECT_EQ(request.destination, m_folder / "report (1).pdf");
    EXPECT_TRUE(app.notifier_service.shown.empty());
}

TEST(HandleDownloadRequested, KeepsTheProposalWhenTheFolderIsUnknown)
{
    fakes::FakePaths paths;
    // An error in place of the folder leaves nothing to choose a name in, so the request must come
    // back with its destination untouched.
    paths.downloads = runtime::Error { "no Downloads folder" };
    runtime::DownloadRequest request { "https://murvo.app/files/1", "/var/tmp/webview/report.pdf" };
    handle_download_requested(request, paths);
    EXPECT_EQ(request.destination, fs::path("/var/tmp/webview/report.pdf"));
}

TEST(HandleDownloadFinished, AnnouncesTheOutcomeWithoutNamingTheFile)
{
    struct Row {
        bool success;
        bool notifier_fails;
        std::string body;
    };
    // The last row makes the notifier fail. The message must still have been handed over once with
    // the same text, and the failure must not come out of handle_download.
    const Row rows[] = {
        { true, false, "Saved to your Downloads folder." },
        { false, false, "The download didn't finish." },
        { true, true, "Saved to your Downloads folder." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        fakes::FakeAppHandle app;
        app.notifier_service.fail_show = row.notifier_fails;
        // Passing a DownloadOutcome selects the overload for a finished download; the earlier test
        // reaches the one for a DownloadRequest. Both the address and the path contain
        // "secret.pdf", so a body that named the file would fail the exact comparison below.
        handle_download(
            runtime::DownloadOutcome { "https://murvo.app/f/secret.pdf", fs::path("/d/secret.pdf"), row.success }, app);
        // Stops the test if nothing was shown, because the next lines index the first message.
        ASSERT_EQ(app.notifier_service.shown.size(), 1u);
        EXPECT_EQ(app.notifier_service.shown[0].title, "Murvo");
        EXPECT_EQ(app.notifier_service.shown[0].body, row.body);
    }
}
