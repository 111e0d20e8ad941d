/*
 * A ProcessInfo that returns exactly the values given to its constructor. Every argument has a
 * default, so a test passes only the ones it checks.
 */
#pragma once

#include "platform/process_info.hpp"

#include <optional>
#include <string>
#include <utility>

namespace platform {

// FixedProcessInfo: ProcessInfo with values the test chooses.
class FixedProcessInfo final : public ProcessInfo {
public:
    // By default: ProcessInfo's kFallbackExecutablePath, an empty build string and no configHome.
    FixedProcessInfo(std::string executablePath = std::string(kFallbackExecutablePath),
                     int pid = 4242, std::string version = "1.0.0", std::string build = "",
                     std::optional<std::string> configHome = std::nullopt)
        : executablePath_(std::move(executablePath)),
          pid_(pid),
          version_(std::move(version)),
          build_(std::move(build)),
          configHome_(std::move(configHome)) {}

    int ownPID() const override { return pid_; }
    std::string executablePath() const override { return executablePath_; }
    std::string appVersion() const override { return version_; }
    std::string appBuild() const override { return build_; }
    // nullopt unless the test gave one, for testing the case with no config home.
    std::optional<std::string> configHome() const override { return configHome_; }

private:
    std::string executablePath_;
    int pid_;
    std::string version_;
    std::string build_;
    std::optional<std::string> configHome_;
};

}  // namespace platform
