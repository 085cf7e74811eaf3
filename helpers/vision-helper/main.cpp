// nubo-vision-helper: the main program starts it once per vision request.
//
//   nubo-vision-helper analyze <image>           FACE lines, then a SCENE line
//   nubo-vision-helper cutout <image> <out.png>  writes the cut-out PNG
//   nubo-vision-helper ocr <image>               a LANG line, then LINE lines
//
// Statuses: 0 done, 64 wrong command line, 65 unreadable cut-out input,
// 70 a detection or recognition failure, 71 the PNG cannot be written.
// Failures are one line on standard error. Runs on one thread, keeps no state.
//
// `analyze` runs once per photo of an import, so what a fresh process pays
// counts: the program itself links only what `analyze` needs for a JPEG;
// `cutout`, `ocr` and the other decoders are in nubo-vision-modes.so beside
// it, loaded when asked for.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

// The descriptor our own diagnostics go to; library output on fd 2 is sent
// to /dev/null by silence_library_diagnostics.
int g_diag_fd = STDERR_FILENO;

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Tesseract parallelises with OpenMP, whose worker threads spin while they
// wait: on a busy machine a recognition that takes half a second on one
// thread then takes tens of seconds. OpenMP's thread limit can only be set
// through the environment before the runtime starts (omp_set_num_threads does
// not reach Tesseract's num_threads clauses), so unless the caller already set
// OMP_THREAD_LIMIT=1 (the main program does) the program starts itself again
// once with it; if that fails it goes on as it is.
void keep_recognizer_on_one_thread(char** argv) {
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit && std::string(limit) == "1") return;
  if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
}

void fail(int status, std::string_view message) {
  std::fflush(stdout);
  std::string line(message);
  line.push_back('\n');
  write_all(g_diag_fd, line);
  std::_Exit(status);
}

void note(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  write_all(g_diag_fd, line);
}

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void silence_library_diagnostics() {
  int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null_fd < 0) {
    if (saved >= 0) ::close(saved);
    if (null_fd >= 0) ::close(null_fd);
    return;
  }
  ::dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
  g_diag_fd = saved;
}

const ModeTable* load_modes(std::string& reason) {
  static const ModeTable* table = nullptr;
  static std::string error;
  static bool tried = false;
  if (!tried) {
    tried = true;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/') + 1);
    std::string path = folder + kModesLibrary;
    if (void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      using Entry = const ModeTable* (*)();
      if (auto entry = reinterpret_cast<Entry>(::dlsym(lib, "nubo_vision_modes"))) table = entry();
    }
    if (!table) {
      const char* why = ::dlerror();
      error = "cannot load " + path + (why ? std::string(": ") + why : std::string());
    }
  }
  if (!table) reason = error;
  return table;
}

namespace {

// OpenCV's parallel loops, run in the calling thread, in order. The program
// runs on one thread; asked for one thread, OpenCV's own framework (TBB) was
// still started at the first call, loading its allocator and an OpenMP
// runtime and reading /proc and /sys, and then asked for the number of
// processors at every convolution.
class InOrder final : public cv::parallel::ParallelForAPI {
 public:
  void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
    if (tasks > 0) body(0, tasks, data);
  }
  int getThreadNum() const override { return 0; }
  int getNumThreads() const override { return 1; }
  int setNumThreads(int) override { return 1; }
  const char* getName() const override { return "in-order"; }
};

}  // namespace

BottomLeftRect to_bottom_left(const cv::Rect2d& box, double width, double height) {
  double w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  double nh = box.height / h;
  return {box.x / w, 1.0 - box.y / h - nh, box.width / w, nh};
}

// The face passes' buffers (tens of megabytes of floats, read across many
// planes at once) on 2 MB pages: on 4 KB pages the translation misses cost
// the network more time than its arithmetic, and every 4 KB page is a fault
// of its own. The heap is grown once by `bytes`, that stretch is marked for
// transparent huge pages (the system's mode is "madvise"), and handed back
// to malloc, which the settings in main keep from returning it to the
// kernel: the buffers taken later come from it. What the caller's
// GLIBC_TUNABLES glibc.malloc.hugetlb=1 gives, without depending on it.
// The heap an analysis of a 2,000 px proxy takes, with room to spare.
constexpr std::size_t kAnalyzeHeap = 96u << 20;

void reserve_huge_page_heap(std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  void* block = std::malloc(bytes);
  if (!block) return;
  auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  std::free(block);
}

}  // namespace vision

int main(int argc, char** argv) {
  using namespace vision;
  // One picture and out: the detector passes free and take again an image
  // pyramid each, which glibc would hand back to the kernel and fault in
  // afresh (a tenth of an analysis's CPU time). Kept in the heap instead;
  // the process ends soon after.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  if (argc < 3) fail(kUsage, "usage: nubo-vision-helper analyze|cutout|ocr <image> [out]");
  std::string mode = argv[1];
  if (mode != "analyze" && mode != "cutout" && mode != "ocr") fail(kUsage, "unknown mode " + mode);
  if (mode == "cutout" && argc < 4) fail(kUsage, "usage: nubo-vision-helper cutout <image> <out.png>");
  // Person segmentation exists on every system this program runs on, so the
  // "system too old" status of the command line is never given here.

  if (mode == "ocr") keep_recognizer_on_one_thread(argv);

  silence_library_diagnostics();
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  cv::parallel::setParallelForBackend(std::make_shared<InOrder>(), false);

  int status = 0;
  if (mode == "analyze") {
    reserve_huge_page_heap(kAnalyzeHeap);
    status = run_analyze(argv[2]);
  } else {
    std::string reason;
    const ModeTable* modes = load_modes(reason);
    if (!modes) fail(kVisionFailed, (mode == "cutout" ? "segmentation failed: " : "text recognition failed: ") + reason);
    status = mode == "cutout" ? modes->run_cutout(argv[2], argv[3]) : modes->run_ocr(argv[2]);
  }
  std::fflush(stdout);
  return status;
}
