// What one FrameTimer tick costs, stage by stage, for three frame sizes read from a video file:
// read (the virtual camera's file reader), mirrored JPEG encode (quality 40, reused buffer), Base64
// into the reused message text, and send (one WebSocket text frame on a loopback connection that a
// reader drains). Beside them: the same encoder unmirrored, and a bare cv::imencode of the same
// frame into a fresh vector. The stream's own work (mirror, Base64, send) is shown against the
// encoder's time.
//
//   camera_bench [TICKS]        (default 40 ticks per size, after 3 warm-up ticks)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/clip_capture.h"
#include "camera/jpeg_base64.h"
#include "common/base64.h"
#include "common/messages.h"
#include "platform/loopback_pair.h"
#include "platform/net.h"
#include "transport/client.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

std::string WriteClip(cv::Size size) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vantrel-bench-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".avi"))
                               .string();
  cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 15, size);
  if (!writer.isOpened()) return {};
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 75);
  for (int i = 0; i < 8; ++i) writer.write(CameraLikePicture(size, i));
  return path;
}

struct Row {
  double read, encode, plain, base64, send, bare;
  std::size_t message_bytes;
  double Mirror() const { return encode - plain; }
  // The stream's own work beyond encoding, against its encoder's time.
  double OwnShare() const { return (Mirror() + base64 + send) / plain; }
  // The whole tick but the read, against a bare cv::imencode.
  double TickShare() const { return (encode + base64 + send) / bare - 1; }
};

bool Measure(cv::Size size, int ticks, Row& row) {
  const std::string path = WriteClip(size);
  if (path.empty()) return false;
  camera::ClipCapture clip(path);
  if (!clip.isOpened()) return false;

  platform::LoopbackPair pair = platform::ConnectLoopbackPair();
  if (!pair.accepted) return false;
  std::atomic<bool> draining{true};
  std::thread reader([&] {
    std::vector<char> buffer(1 << 20);
    while (draining && platform::Receive(pair.connected.get(), buffer.data(), static_cast<int>(buffer.size()), 100) != 0) {
    }
  });
  transport::Client page(std::move(pair.accepted));

  std::vector<double> read, encode, plain, base64, send, bare;
  cv::Mat frame;
  std::string message;
  std::vector<unsigned char> jpeg, plain_jpeg, fresh;
  for (int i = -3; i < ticks; ++i) {
    const auto t0 = Clock::now();
    clip.read(frame);
    const auto t1 = Clock::now();
    // The stream's encoder unmirrored and mirrored (the costlier case the tick goes on with), in
    // turns first and second, so neither gains from finding the frame in the cache.
    Clock::duration mirrored_time{}, plain_time{};
    for (const bool mirrored_first : {i % 2 == 0, i % 2 != 0}) {
      const auto start = Clock::now();
      camera::EncodeJpeg(frame, camera::kFrameQuality, mirrored_first, mirrored_first ? jpeg : plain_jpeg);
      (mirrored_first ? mirrored_time : plain_time) = Clock::now() - start;
    }
    const auto t2 = Clock::now();
    message.assign(kFramePrefix);
    AppendBase64Unpadded(message, jpeg.data(), jpeg.size());
    message.append("\"}");
    const auto t3 = Clock::now();
    page.SendText(message);
    const auto t4 = Clock::now();
    // A bare cv::imencode of the unmirrored frame into a fresh vector.
    fresh = std::vector<unsigned char>();
    cv::imencode(".jpg", frame, fresh, {cv::IMWRITE_JPEG_QUALITY, camera::kFrameQuality});
    const auto t5 = Clock::now();
    if (i < 0) continue;
    read.push_back(Ms(t1 - t0));
    encode.push_back(Ms(mirrored_time));
    plain.push_back(Ms(plain_time));
    base64.push_back(Ms(t3 - t2));
    send.push_back(Ms(t4 - t3));
    bare.push_back(Ms(t5 - t4));
  }
  draining = false;
  reader.join();
  pair.connected.reset();
  clip.release();  // Windows removes no file that is still open
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  row = {Median(read), Median(encode), Median(plain), Median(base64), Median(send), Median(bare), message.size()};
  return !page.closed();
}

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  platform::NetStartup();
  std::printf("camera tick, median ms of %d ticks (frame quality %d)\n\n", ticks, camera::kFrameQuality);
  std::printf("%-10s %7s %8s %7s %7s %7s %7s %9s %7s %9s %9s\n", "frame", "read", "encode", "plain", "mirror", "base64",
              "send", "imencode", "msg KB", "own work", "tick");
  for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080), cv::Size(2592, 1944)}) {
    Row r{};
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    if (!Measure(size, ticks, r)) {
      std::printf("%-10s could not be measured\n", name.c_str());
      continue;
    }
    std::printf("%-10s %7.3f %8.3f %7.3f %7.3f %7.3f %7.3f %9.3f %7zu %8.1f%% %+8.1f%%\n", name.c_str(), r.read,
                r.encode, r.plain, r.Mirror(), r.base64, r.send, r.bare, r.message_bytes / 1024, 100 * r.OwnShare(),
                100 * r.TickShare());
  }
  std::printf(
      "\nencode: the stream's encoder, mirrored (the rows are flipped as the encoder takes them); plain: the same\n"
      "encoder unmirrored; mirror = encode - plain. imencode: a bare cv::imencode of the unmirrored frame.\n"
      "own work: (mirror + base64 + send) / plain, the stream's work beyond the encoder (target: under 5%%).\n"
      "tick: (encode + base64 + send) against imencode alone.\n"
      "read is the file reader decoding the clip; a camera delivers frames instead.\n");
  return 0;
}
