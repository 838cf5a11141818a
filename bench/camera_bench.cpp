// What one frame costs the camera thread, for three frame sizes of a camera-like clip (a
// photographed document with sensor noise, JPEG quality 90, as a camera's MJPG stream gives it):
//
// - decode + encode: the clip's JPEG decoded to BGR (as a camera without MJPG, or OpenCV's own
//   conversion, delivers frames), then the stream's encoder, mirrored at quality 40;
// - own JPEG: the clip's JPEG bytes read into the reused buffer and transcoded in the DCT domain,
//   mirrored at quality 40 (and unmirrored beside it);
// each followed by Base64 into the reused message text and the send (one WebSocket text frame on
// a loopback connection that a reader drains). Both routes run in the same loop, in turns, and the
// fidelity of each frame to the camera's picture is shown as PSNR. A second table shows, for the
// same frames, the processor time and the page faults of making one frame (read + convert, no
// send): decode + encode, and own JPEG with the coefficients kept from frame to frame (as the
// service does) beside the same with the library's fresh allocation for every frame.
//
//   camera_bench [TICKS]        (default 40 frames per size and route, after 3 warm-up frames)
//   camera_bench write-clip FILE WIDTH HEIGHT
//                               writes such a clip for the virtual camera (the service bench)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/clip_capture.h"
#include "camera/coefficient_arena.h"
#include "camera/jpeg_base64.h"
#include "camera/jpeg_transcode.h"
#include "common/base64.h"
#include "common/messages.h"
#include "platform/loopback_pair.h"
#include "platform/net.h"
#include "platform/thread_cpu.h"
#include "transport/client.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's minor page faults so far (-1 where the system does not tell).
long ThreadPageFaults() {
#ifdef __linux__
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) == 0) return usage.ru_minflt;
#endif
  return -1;
}

// Processor milliseconds and page faults of a piece of work on this thread.
struct Cost {
  double cpu_ms = 0;
  double faults = 0;
};

class CostMeter {
 public:
  CostMeter() : cpu_(platform::ThreadCpuTime()), faults_(ThreadPageFaults()) {}
  Cost Read() const {
    return {std::chrono::duration<double, std::milli>(platform::ThreadCpuTime() - cpu_).count(),
            faults_ < 0 ? -1.0 : static_cast<double>(ThreadPageFaults() - faults_)};
  }

 private:
  std::chrono::nanoseconds cpu_;
  long faults_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A picture with the detail of a camera's: shapes, gradients, text and sensor noise. Flat synthetic
// pictures encode several times faster than real ones and would flatter every ratio.
cv::Mat CameraLikePicture(cv::Size size, int index) {
  cv::Mat picture(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    auto* row = picture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>(60 + 120 * x / size.width), static_cast<uchar>(80 + 100 * y / size.height),
                         static_cast<uchar>(150 - 60 * x / size.width));
    }
  }
  const double scale = size.width / 640.0;
  cv::RNG rng(1234 + index);
  for (int i = 0; i < 40; ++i) {
    const cv::Point center(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::circle(picture, center, static_cast<int>(rng.uniform(5, 60) * scale),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED, cv::LINE_AA);
  }
  for (int i = 0; i < 12; ++i) {
    cv::putText(picture, "No. 4403 0119 8712 " + std::to_string(i),
                cv::Point(static_cast<int>(20 * scale), static_cast<int>((40 + 36 * i) * scale)),
                cv::FONT_HERSHEY_SIMPLEX, 0.8 * scale, cv::Scalar(20, 20, 20), std::max(1, static_cast<int>(2 * scale)),
                cv::LINE_AA);
  }
  cv::Mat noise(size, CV_16SC3);
  cv::randn(noise, 0, 4);
  cv::Mat noisy;
  picture.convertTo(noisy, CV_16SC3);
  noisy += noise;
  noisy.convertTo(picture, CV_8UC3);
  return picture;
}

// Whether every frame of the clip is a JPEG the library reads without damage.
bool ReadsCleanly(const std::string& path) {
  camera::ClipCapture clip(path);
  if (!clip.isOpened() || !clip.set(cv::CAP_PROP_CONVERT_RGB, 0)) return false;
  std::vector<unsigned char> bytes, jpeg;
  for (int i = 0; i < static_cast<int>(clip.get(cv::CAP_PROP_FRAME_COUNT)); ++i) {
    if (!clip.read(bytes) ||
        camera::TranscodeJpeg(bytes.data(), bytes.size(), camera::kFrameQuality, false, jpeg) ==
            camera::JpegRoute::kCorrupt) {
      return false;
    }
  }
  return true;
}

// Writes a camera-like clip at the highest quality from 92 down to 85 whose frames OpenCV's own
// MJPEG writer gets right: with some noisy pictures it writes broken entropy data (a 0xFF byte
// left unstuffed), which would be measured as corrupt frames. The quality taken, or 0.
int WriteClip(cv::Size size, const std::string& path) {
  for (int quality = 92; quality >= 85; --quality) {
    {
      cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 15, size);
      if (!writer.isOpened()) return 0;
      writer.set(cv::VIDEOWRITER_PROP_QUALITY, quality);
      for (int i = 0; i < 8; ++i) writer.write(CameraLikePicture(size, i));
    }
    if (ReadsCleanly(path)) return quality;
  }
  return 0;
}

std::string TemporaryClipPath(cv::Size size) {
  // A name of this run's own: another run on the same machine must not write over its clips.
  static const unsigned run = std::random_device{}();
  return (std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(run) + "-" +
                                                    std::to_string(size.width) + "x" +
                                                    std::to_string(size.height) + ".avi"))
      .string();
}

struct Row {
  double decoded_read, encode, old_total;     // decode + encode
  double bytes_read, transcode, plain, total;  // own JPEG (mirrored; plain: unmirrored transcode)
  double base64_send;
  std::size_t old_kb, new_kb;
  double old_psnr, new_psnr;
  camera::JpegRoute route;
  int clip_quality;
  Cost old_cost, kept_cost, fresh_cost;  // medians per frame
};

Cost MedianCost(const std::vector<Cost>& costs) {
  std::vector<double> cpu, faults;
  for (const Cost& c : costs) {
    cpu.push_back(c.cpu_ms);
    faults.push_back(c.faults);
  }
  return {Median(cpu), Median(faults)};
}

void SendFrame(transport::Client& page, std::string& message, const std::vector<unsigned char>& jpeg) {
  message.assign(kFramePrefix);
  AppendBase64Unpadded(message, jpeg.data(), jpeg.size());
  message.append("\"}");
  page.SendText(message);
}

cv::Mat Mirrored(const cv::Mat& picture) {
  cv::Mat flipped;
  cv::flip(picture, flipped, 1);
  return flipped;
}

bool Measure(cv::Size size, int ticks, Row& row) {
  const std::string path = TemporaryClipPath(size);
  row.clip_quality = WriteClip(size, path);
  if (row.clip_quality == 0) return false;
  camera::ClipCapture decoding(path);
  camera::ClipCapture bytes(path);
  if (!decoding.isOpened() || !bytes.isOpened() || !bytes.set(cv::CAP_PROP_CONVERT_RGB, 0)) return false;

  platform::LoopbackPair pair = platform::ConnectLoopbackPair();
  if (!pair.accepted) return false;
  std::atomic<bool> draining{true};
  std::thread reader([&] {
    std::vector<char> buffer(1 << 20);
    while (draining && platform::Receive(pair.connected.get(), buffer.data(), static_cast<int>(buffer.size()), 100) != 0) {
    }
  });
  transport::Client page(std::move(pair.accepted));

  std::vector<double> decoded_read, encode, old_total, bytes_read, transcode, plain, total, base64_send;
  std::vector<Cost> old_cost, kept_cost, fresh_cost;
  cv::Mat frame;
  std::vector<unsigned char> camera_jpeg, old_jpeg, new_jpeg, plain_jpeg, fresh_jpeg;
  camera::CoefficientArena arena;
  std::string message;
  for (int i = -3; i < ticks; ++i) {
    // The two routes in turns first and second, so neither gains from the other's cache.
    for (const bool old_first : {i % 2 == 0, i % 2 != 0}) {
      if (old_first) {
        const CostMeter meter;
        const auto t0 = Clock::now();
        decoding.read(frame);
        const auto t1 = Clock::now();
        camera::EncodeJpeg(frame, camera::kFrameQuality, true, old_jpeg);
        const auto t2 = Clock::now();
        if (i >= 0) old_cost.push_back(meter.Read());
        SendFrame(page, message, old_jpeg);
        const auto t3 = Clock::now();
        if (i >= 0) {
          decoded_read.push_back(Ms(t1 - t0));
          encode.push_back(Ms(t2 - t1));
          old_total.push_back(Ms(t3 - t0));
        }
      } else {
        const CostMeter meter;
        const auto t0 = Clock::now();
        bytes.read(camera_jpeg);
        const auto t1 = Clock::now();
        row.route =
            camera::TranscodeJpeg(camera_jpeg.data(), camera_jpeg.size(), camera::kFrameQuality, true, new_jpeg, arena);
        const auto t2 = Clock::now();
        if (i >= 0) kept_cost.push_back(meter.Read());
        SendFrame(page, message, new_jpeg);
        const auto t3 = Clock::now();
        camera::TranscodeJpeg(camera_jpeg.data(), camera_jpeg.size(), camera::kFrameQuality, false, plain_jpeg, arena);
        const auto t4 = Clock::now();
        // The same frame with the library's own allocation of the coefficients, made afresh.
        const CostMeter fresh;
        camera::TranscodeJpeg(camera_jpeg.data(), camera_jpeg.size(), camera::kFrameQuality, true, fresh_jpeg);
        if (i >= 0) fresh_cost.push_back(fresh.Read());
        if (i >= 0) {
          bytes_read.push_back(Ms(t1 - t0));
          transcode.push_back(Ms(t2 - t1));
          base64_send.push_back(Ms(t3 - t2));
          total.push_back(Ms(t3 - t0));
          plain.push_back(Ms(t4 - t3));
        }
      }
    }
  }
  draining = false;
  reader.join();
  pair.connected.reset();
  // Fidelity to the camera's picture (the last frame, decoded and mirrored), outside the timing.
  const cv::Mat camera_picture = Mirrored(cv::imdecode(camera_jpeg, cv::IMREAD_COLOR));
  row.old_psnr = cv::PSNR(cv::imdecode(old_jpeg, cv::IMREAD_COLOR), camera_picture);
  row.new_psnr = cv::PSNR(cv::imdecode(new_jpeg, cv::IMREAD_COLOR), camera_picture);
  decoding.release();  // Windows removes no file that is still open
  bytes.release();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  row.decoded_read = Median(decoded_read);
  row.encode = Median(encode);
  row.old_total = Median(old_total);
  row.bytes_read = Median(bytes_read);
  row.transcode = Median(transcode);
  row.plain = Median(plain);
  row.total = Median(total);
  row.base64_send = Median(base64_send);
  row.old_cost = MedianCost(old_cost);
  row.kept_cost = MedianCost(kept_cost);
  row.fresh_cost = MedianCost(fresh_cost);
  if (fresh_jpeg != new_jpeg) return false;  // the kept storage must give the same bytes
  row.old_kb = old_jpeg.size() / 1024;
  row.new_kb = new_jpeg.size() / 1024;
  return !page.closed();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "write-clip") {
    const int quality = WriteClip(cv::Size(std::atoi(argv[3]), std::atoi(argv[4])), argv[2]);
    if (quality == 0) return 1;
    std::printf("%s: JPEG quality %d\n", argv[2], quality);
    return 0;
  }
  const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  platform::NetStartup();
  std::printf("camera frame, median ms of %d frames (mirrored, frame quality %d)\n\n", ticks, camera::kFrameQuality);
  std::printf("%-10s | %27s | %43s | %6s | %11s | %13s | %s\n", "", "decode + encode", "own JPEG", "", "JPEG KB",
              "PSNR dB", "clip");
  std::printf("%-10s | %7s %8s %10s | %7s %9s %7s %8s %8s | %6s | %5s %5s | %6s %6s | %s\n", "frame", "read", "encode",
              "frame", "read", "transcode", "plain", "b64+send", "frame", "ratio", "old", "own", "old", "own", "q");
  std::vector<std::pair<std::string, Row>> rows;
  for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080), cv::Size(2592, 1944)}) {
    Row r{};
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    // On a thread of its own, as the camera thread is: the C library gives such a thread an
    // allocation arena of its own, which keeps and returns freed memory differently from the
    // main thread's.
    bool measured = false;
    std::thread([&] { measured = Measure(size, ticks, r); }).join();
    if (!measured) {
      std::printf("%-10s could not be measured\n", name.c_str());
      continue;
    }
    std::printf("%-10s | %7.3f %8.3f %10.3f | %7.3f %9.3f %7.3f %8.3f %8.3f | %5.2fx | %5zu %5zu | %6.2f %6.2f | %2d%s\n",
                name.c_str(), r.decoded_read, r.encode, r.old_total, r.bytes_read, r.transcode, r.plain,
                r.base64_send, r.total, r.total / r.old_total, r.old_kb, r.new_kb, r.old_psnr, r.new_psnr, r.clip_quality,
                r.route == camera::JpegRoute::kTranscoded ? "" : "  (own JPEG route fell back)");
    rows.emplace_back(name, r);
  }
  std::printf("\nmaking one frame (read + convert, mirrored), median CPU ms and minor page faults of the thread\n\n");
  std::printf("%-10s | %16s | %29s | %29s\n", "", "decode + encode", "own JPEG, kept coefficients",
              "own JPEG, fresh coefficients");
  std::printf("%-10s | %7s %8s | %7s %8s %12s | %7s %8s %12s\n", "frame", "CPU", "faults", "CPU", "faults", "",
              "CPU", "faults", "");
  for (const auto& [name, r] : rows) {
    // Faults are counted on Linux only ("-" elsewhere).
    const auto faults = [](double count) { return count < 0 ? std::string("-") : std::to_string(std::lround(count)); };
    std::printf("%-10s | %7.2f %8s | %7.2f %8s %12s | %7.2f %8s %12s\n", name.c_str(), r.old_cost.cpu_ms,
                faults(r.old_cost.faults).c_str(), r.kept_cost.cpu_ms, faults(r.kept_cost.faults).c_str(), "",
                r.fresh_cost.cpu_ms, faults(r.fresh_cost.faults).c_str(), "");
  }
  std::printf(
      "\ndecode + encode: the clip's JPEG decoded to BGR, then the stream's encoder (mirrored). own JPEG: the\n"
      "clip's JPEG bytes read, then requantized and mirrored in the DCT domain; plain: the same unmirrored.\n"
      "frame: read + convert + Base64 + send, the camera thread's work for one frame; ratio: own / decode + encode.\n"
      "PSNR: each route's frame against the camera's picture, mirrored. clip q: the clip's JPEG quality.\n");
  return 0;
}
