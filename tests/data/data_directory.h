// A fixture that runs each test in a fresh temporary working directory holding an empty "Data"
// folder, where the loaders look for their files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Makes a new temporary folder the process's current directory before a test and deletes it
// afterwards, so code that opens relative paths finds only the files that test wrote.
class DataDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_directory_ = std::filesystem::current_path();
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0;; ++attempt) {
            directory_ = base / ("cell_shading_data_" + stamp + "_" + std::to_string(attempt));
            // create_directory returns false for a name that already exists, so a taken name moves
            // on to the next attempt number; other errors throw and end the loop.
            if (std::filesystem::create_directory(directory_)) break;
        }
        std::filesystem::create_directory(directory_ / "Data");
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        // The old directory comes back first, because Windows will not delete a process's current
        // directory.
        std::filesystem::current_path(previous_directory_);
        // Passing an error code keeps remove_all from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path DataPath(std::string_view name) const { return directory_ / "Data" / name; }

    void WriteDataFile(std::string_view name, std::string_view bytes) const {
        std::ofstream file(DataPath(name), std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good()) << "cannot write " << DataPath(name);
    }

    std::filesystem::path directory_;
    std::filesystem::path previous_directory_;
};
