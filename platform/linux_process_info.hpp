#pragma once

#include "platform/process_info.hpp"

namespace platform {

// LinuxProcessInfo: ProcessInfo from getpid, /proc/self/exe, the version of the build and the
// source revision it was built from, and the environment.
class LinuxProcessInfo final : public ProcessInfo {
public:
    int ownPID() const override;
    std::string executablePath() const override;
    std::string appVersion() const override;
    std::string appBuild() const override;
    // configHome: movedConfigFolder.
    std::optional<std::string> configHome() const override;
};

}  // namespace platform
