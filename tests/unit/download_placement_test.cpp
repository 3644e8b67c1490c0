// The placement of a complete download, shared by the backends, in a real
// folder: the platform's move without replacing, the download hook asked
// again for a taken name, and where it gives up.

#include <murvo/runtime/download_placement.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace murvo::runtime;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

void write(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// The folder's files and what each holds.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = read(entry.path());
    return files;
}

class DownloadPlacement : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("murvo-placement-" + std::to_string(std::random_device {}()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "private");
        fs::create_directories(m_root / "Downloads");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
};

TEST_F(DownloadPlacement, GoesToAFreeNameAndNeverOverAFile)
{
    const DownloadRequest first { "https://murvo.app/files/report.txt", "/proposed/report.txt" };
    const struct Row {
        const char* name;
        std::vector<std::string> taken {}; // files of the user's in Downloads
        std::vector<std::string> answers {}; // the hook's answers when asked again, in order
        bool hook = true;
        std::string destination = "report.txt"; // in Downloads; "missing/..." is in no folder
        std::optional<std::string> placed {}; // where the file ends, or none
        int asked = 0;
    } rows[] = {
        { .name = "a free name", .placed = "report.txt" },
        { .name = "a taken name, then a free one",
            .taken = { "report.txt" },
            .answers = { "report (1).txt" },
            .placed = "report (1).txt",
            .asked = 1 },
        { .name = "taken twice, then free",
            .taken = { "report.txt", "report (1).txt" },
            .answers = { "report (1).txt", "report (2).txt" },
            .placed = "report (2).txt",
            .asked = 2 },
        { .name = "the hook gives the same name again",
            .taken = { "report.txt" },
            .answers = { "report.txt" },
            .asked = 1 },
        { .name = "a taken name and no hook", .taken = { "report.txt" }, .hook = false },
        { .name = "the move fails", .destination = "missing/report.txt" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path downloads = m_root / "Downloads";
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        std::map<std::string, std::string> expected;
        for (const std::string& name : row.taken) {
            write(downloads / name, "the user's " + name);
            expected[name] = "the user's " + name;
        }
        const fs::path file = m_root / "private" / "download";
        write(file, "the download's bytes");

        int asked = 0;
        std::function<void(DownloadRequest&)> hook;
        if (row.hook) {
            hook = [&](DownloadRequest& request) {
                // Asked as at the start, not with its previous answer.
                EXPECT_EQ(request.url, first.url);
                EXPECT_EQ(request.destination, first.destination);
                ASSERT_LT(static_cast<std::size_t>(asked), row.answers.size()) << "asked once too often";
                request.destination = downloads / row.answers[static_cast<std::size_t>(asked++)];
            };
        }
        const auto placed = place_complete_download(file, downloads / row.destination, first, hook);

        EXPECT_EQ(asked, row.asked);
        if (row.placed) {
            ASSERT_TRUE(placed.has_value());
            EXPECT_EQ(*placed, downloads / *row.placed);
            expected[*row.placed] = "the download's bytes";
            EXPECT_FALSE(fs::exists(file));
        } else {
            EXPECT_FALSE(placed.has_value());
            // Left for the caller to remove, whole.
            EXPECT_EQ(read(file), "the download's bytes");
        }
        EXPECT_EQ(contents(downloads), expected);
    }
}

// A hook whose every new name is taken before the move: the placement ends
// rather than asking for ever.
TEST_F(DownloadPlacement, GivesUpWhenEveryNameOnOfferIsTaken)
{
    const fs::path downloads = m_root / "Downloads";
    const fs::path file = m_root / "private" / "download";
    write(file, "bytes");
    write(downloads / "report.txt", "the user's");
    int asked = 0;
    const auto placed = place_complete_download(file, downloads / "report.txt",
        DownloadRequest { "https://murvo.app/r", "/proposed/report.txt" }, [&](DownloadRequest& request) {
            request.destination = downloads / ("report (" + std::to_string(++asked) + ").txt");
            write(request.destination, "taken meanwhile");
        });
    EXPECT_FALSE(placed.has_value());
    EXPECT_EQ(asked, download_placement_attempts);
    EXPECT_EQ(read(file), "bytes");
    EXPECT_EQ(read(downloads / "report.txt"), "the user's");
}

} // namespace
