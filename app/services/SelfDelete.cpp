#include "app/services/SelfDelete.h"

#include <string>
#include <system_error>
#include <vector>

#include "core/Errors.h"
#include "platform/ChildProcess.h"

namespace orv::launcher::services::SelfDelete {

void Schedule(const std::filesystem::path& file, const std::filesystem::path& folder) {
  // $0 names the script in the shell's own messages; the paths follow as $1 and $2.
  const std::vector<std::string> args{"-c", Script, "orvandel-uninstall", file.string(), folder.string()};
  try {
    // Released at once: it runs on in a process group of its own after this process has ended, and
    // while this process lives it is reaped when it ends.
    platform::ChildProcess::Start("/bin/sh", args, "/").Release();
  } catch (const std::system_error&) {
    core::RethrowAsCore();
  }
}

}  // namespace orv::launcher::services::SelfDelete
