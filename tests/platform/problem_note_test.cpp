/*
 * Tests the problem note kept beside a lock file. problemNoteFile names the note, writeProblemNote
 * writes a text or, given nullopt, removes the note, and readProblemNote gives the text back or
 * nullopt. Reading, writing and removing act on the note's own path and never through a symbolic
 * link planted there, and reading stops at kMaxProblemNoteBytes.
 */
#include "platform/problem_note.hpp"

#include "tests/support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ProblemNote, LiesBesideTheLockAndIsWrittenReadAndRemoved) {
    test_support::TemporaryFolder temp;
    // The lock's extension gives way: vantor-mcp.lock becomes vantor-mcp.problem in the same
    // folder.
    const auto file = problemNoteFile(temp.path() / "vantor-mcp.lock");
    EXPECT_EQ(file, temp.path() / "vantor-mcp.problem");
    EXPECT_EQ(readProblemNote(file), std::nullopt) << "no note yet";

    EXPECT_TRUE(writeProblemNote(file, "Port 47293: Address already in use"));
    EXPECT_EQ(readProblemNote(file), "Port 47293: Address already in use");
    // A second write replaces the whole first text rather than adding to it.
    EXPECT_TRUE(writeProblemNote(file, "70000 is not a valid port (use 1–65535)."));
    EXPECT_EQ(readProblemNote(file), "70000 is not a valid port (use 1–65535).");

    EXPECT_TRUE(writeProblemNote(file, std::nullopt));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(writeProblemNote(file, std::nullopt)) << "no note to remove is no failure";
    // Writing and removing leave nothing in the folder but the note itself, so after the removal
    // the folder is empty.
    EXPECT_EQ(fs::directory_iterator(temp.path()), fs::directory_iterator()) << "no temporary file is left";
}

// The note's folder is one other programs of the user's can write to: a link planted at the
// note's place must not have the program read another file as its note, nor write or remove
// the file the link points at.
TEST(ProblemNote, ALinkAtItsPlaceIsNeverFollowed) {
    test_support::TemporaryFolder temp;
    const auto file = temp.path() / "vantor-mcp.problem";
    const auto target = temp.path() / "another file";
    // Each step below may replace or remove the link, so the link and the target's text are
    // planted afresh before each one.
    const auto plant = [&] {
        fs::remove(file);
        std::ofstream(target) << "another file's text";
        fs::create_symlink(target, file);
    };
    const auto contentsOfTarget = [&] {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    plant();
    EXPECT_EQ(readProblemNote(file), std::nullopt) << "the link's target isn't read as the note";

    plant();
    EXPECT_TRUE(writeProblemNote(file, "Port 47293: Address already in use"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file))) << "the note takes the link's place";
    EXPECT_EQ(readProblemNote(file), "Port 47293: Address already in use");
    EXPECT_EQ(contentsOfTarget(), "another file's text");

    plant();
    EXPECT_TRUE(writeProblemNote(file, std::nullopt));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "the link goes";
    EXPECT_EQ(contentsOfTarget(), "another file's text");
}

TEST(ProblemNote, ReadingIsBounded) {
    test_support::TemporaryFolder temp;
    const auto file = temp.path() / "vantor-mcp.problem";
    // The file holds ten times the limit, and only the first kMaxProblemNoteBytes of it come back.
    std::ofstream(file) << std::string(10 * kMaxProblemNoteBytes, 'x');
    EXPECT_EQ(readProblemNote(file), std::string(kMaxProblemNoteBytes, 'x'));
}

}  // namespace
}  // namespace platform
