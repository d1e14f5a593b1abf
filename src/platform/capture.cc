#include "platform/capture.h"

namespace tessoru_platform {

void run_capture(std::function<void(std::string)>) {}

}  // namespace tessoru_platform
