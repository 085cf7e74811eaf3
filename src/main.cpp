// nubo-album: process start-up, then the desktop shell takes over.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "desktop/message_language.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  // Closed standard streams are reopened on /dev/null so that no file we open
  // later takes descriptor 0, 1 or 2.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  ::signal(SIGPIPE, SIG_IGN);
  nubo::prepare_message_language();
  return nubo::shell::run_app(argc, argv);
}
