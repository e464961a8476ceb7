/*
 * Locates and reads stored test data: raw float tensors and CSV tables. The path helpers start
 * from the test data folder, and both readers load a whole file into memory, throwing when it
 * cannot be opened.
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"

namespace orvane::vision::test {

inline std::filesystem::path vision_data_dir() {
  return ::orvane::test::testdata_dir().parent_path() / "vision" / "data";
}

inline std::filesystem::path tensor_path(const std::string& network, const std::string& file) {
  return ::orvane::test::testdata_dir() / "tensors" / network / file;
}

// Raw little-endian float32 file.
inline std::vector<float> read_f32(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  in.seekg(0, std::ios::end);
  // The file's length sets the count, read from the position at its end: 12 bytes give 3 floats.
  std::vector<float> v(static_cast<size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return v;
}

// Rows of a CSV file without its '#' comment lines and its header.
inline std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The header is the first line that is neither empty nor a comment, so comments may stand
    // above it.
    if (header) {
      header = false;
      continue;
    }
    // Cells stay text, and an empty one between commas is kept: "a,,b" gives three cells.
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace orvane::vision::test
