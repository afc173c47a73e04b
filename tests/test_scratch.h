#pragma once
// Scratch folders belong to one test: ctest runs the tests of one executable
// as parallel processes, so a folder shared by name would be raced over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline std::filesystem::path test_scratch_root(const std::string& area) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string id =
      info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
  for (char& c : id)
    if (c == '/') c = '_';
  return std::filesystem::path(RG_BINARY_DIR) / area / id;
}

// The scratch folder of this test, made anew: empty, whatever a previous run
// left there.
inline std::filesystem::path fresh_test_scratch(const std::string& area) {
  const std::filesystem::path dir = test_scratch_root(area);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
