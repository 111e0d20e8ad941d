#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// readProcessFile: what a file under /proc/<pid> holds, or as much of it as could be read.
// Reading such a file fails (ESRCH) once its process has ended, which std::ifstream turns into
// an exception thrown through an iterator; a test scanning other processes must take that as
// "nothing there", not end in std::terminate.
std::string readProcessFile(const std::filesystem::path& file);

}  // namespace test_support
