/*
 * Guards the latest client name with a mutex.
 */
#include "app/host/client_recognition.hpp"

namespace app {

bool ClientRecognition::changesTo(std::string_view name) {
    const std::lock_guard lock(mutex_);
    // Absent before any call, so the first call returns true.
    if (latest_ == name) return false;
    latest_.emplace(name);
    return true;
}

std::optional<std::string> ClientRecognition::latest() const {
    const std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace app
