/*
 * Tests readPasswordFile and readPemFile on files written into a fresh temporary directory with
 * chosen permission bits. Each result is a FileText that holds either the text or an error string.
 * Password files must belong to the owner alone and be short and non-empty, while PEM files need
 * only be readable.
 */
#include "common/secret_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

class SecretFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory's
        // path.
        char pattern[] = "/tmp/secret-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Numbered names give each call a new file. chmod after writing sets the exact mode regardless
    // of the umask.
    std::string write(const std::string& text, mode_t mode)
    {
        const std::string path = directory + "/file" + std::to_string(++files);
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    std::string directory;
    int files = 0;
};

struct PasswordCase {
    const char* text;
    mode_t mode;
    // A refused row expects empty text and an error containing errorPart.
    const char* password; // nullptr: refused
    const char* errorPart;
};

TEST_F(SecretFilesTest, PasswordFileMustBeTheOwnersAlone)
{
    // One trailing line ending, \n or \r\n, is stripped and no more: "with space \n\n" yields
    // "with space \n". Any group or other permission bits are refused, with 0602 pointing to chmod
    // 600. Text that is empty after stripping is refused.
    const PasswordCase cases[] = {
        {"s3cret\n", 0600, "s3cret", ""},
        {"s3cret", 0400, "s3cret", ""},
        {"s3cret\r\n", 0600, "s3cret", ""},
        {"with space \n\n", 0600, "with space \n", ""},
        {"s3cret\n", 0644, nullptr, "mode 0644"},
        {"s3cret\n", 0640, nullptr, "mode 0640"},
        {"s3cret\n", 0602, nullptr, "chmod 600"},
        {"\n", 0600, nullptr, "empty"},
        {"", 0600, nullptr, "empty"},
    };
    for (const PasswordCase& c : cases) {
        const FileText read = readPasswordFile(write(c.text, c.mode));
        if (c.password == nullptr) {
            EXPECT_TRUE(read.text.empty());
            EXPECT_NE(read.error.find(c.errorPart), std::string::npos) << read.error;
        } else {
            EXPECT_EQ(read.error, "");
            EXPECT_EQ(read.text, c.password);
        }
    }
}

TEST_F(SecretFilesTest, UnreadableOrOddFilesAreRefusedClearly)
{
    EXPECT_NE(readPasswordFile(directory + "/missing").error.find("No such file"), std::string::npos);
    EXPECT_NE(readPasswordFile(directory).error.find("not a regular file"), std::string::npos);
    // 2000 bytes exceed the password length bound even with mode 0600.
    EXPECT_NE(readPasswordFile(write(std::string(2000, 'p'), 0600)).error.find("longer than"), std::string::npos);
    // A PEM file is accepted at 0644, unlike a password file.
    EXPECT_EQ(readPemFile(write("-----BEGIN CERTIFICATE-----\n", 0644)).text, "-----BEGIN CERTIFICATE-----\n");
    EXPECT_FALSE(readPemFile(directory + "/missing").error.empty());
}

} // namespace
