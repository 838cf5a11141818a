#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camera/camera.h"
#include "camera/capture.h"

namespace vantrel::camera {
namespace {

// What a fake camera was asked to do, in order.
struct CaptureLog {
  std::mutex lock;
  std::vector<std::string> calls;
  bool device_held = false;  // a device serves one open capture at a time
  void Add(std::string call) {
    std::lock_guard hold(lock);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard hold(lock);
    return calls;
  }
};

// A camera whose picture is red on the left half and blue on the right.
class FakeCapture : public cv::VideoCapture {
 public:
  FakeCapture(std::shared_ptr<CaptureLog> log, std::string name, bool opens)
      : log_(std::move(log)), name_(std::move(name)), open_(opens && !log_->device_held) {
    if (open_) log_->device_held = true;
  }
  bool isOpened() const override { return open_; }
  void release() override {
    if (!open_) return;
    log_->Add(name_ + " release");
    open_ = false;
    log_->device_held = false;
  }
  bool read(cv::OutputArray image) override {
    if (!open_) {
      image.release();
      return false;
    }
    cv::Mat picture(size_, CV_8UC3, cv::Scalar(200, 0, 0));
    picture(cv::Rect(0, 0, size_.width / 2, size_.height)).setTo(cv::Scalar(0, 0, 200));
    picture.copyTo(image);
    return true;
  }
  // A camera of decoded pictures only: it takes sizes and refuses other settings (MJPG, raw bytes).
  bool set(int property, double value) override {
    if (property != cv::CAP_PROP_FRAME_WIDTH && property != cv::CAP_PROP_FRAME_HEIGHT) return false;
    log_->Add(name_ + " set " + std::to_string(property) + " " + std::to_string(static_cast<int>(value)));
    (property == cv::CAP_PROP_FRAME_WIDTH ? size_.width : size_.height) = static_cast<int>(value);
    return true;
  }
  double get(int property) const override {
    return property == cv::CAP_PROP_FRAME_WIDTH ? size_.width : property == cv::CAP_PROP_FRAME_HEIGHT ? size_.height : 0;
  }

 private:
  std::shared_ptr<CaptureLog> log_;
  std::string name_;
  bool open_;
  cv::Size size_{64, 48};
};

std::vector<unsigned char> DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>((value >> bits) & 0xFF));
    }
  }
  return bytes;
}

// The payload of a {"typeName":...,"message":"..."} text.
std::string Payload(const std::string& message, std::string_view prefix) {
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(message.substr(message.size() - 2), "\"}");
  return message.substr(prefix.size(), message.size() - prefix.size() - 2);
}

cv::Mat DecodeFrame(const std::string& base64) {
  const std::vector<unsigned char> jpeg = DecodeBase64(base64);
  return jpeg.empty() ? cv::Mat() : cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

// True when the left half is red and the right half blue, as the fake camera shows them.
bool RedOnTheLeft(const cv::Mat& image) {
  const cv::Scalar left = cv::mean(image(cv::Rect(0, 0, image.cols / 2, image.rows)));
  const cv::Scalar right = cv::mean(image(cv::Rect(image.cols / 2, 0, image.cols / 2, image.rows)));
  return left[2] > left[0] + 100 && right[0] > right[2] + 100;
}

bool BlueOnTheLeft(const cv::Mat& image) {
  const cv::Scalar left = cv::mean(image(cv::Rect(0, 0, image.cols / 2, image.rows)));
  const cv::Scalar right = cv::mean(image(cv::Rect(image.cols / 2, 0, image.cols / 2, image.rows)));
  return left[0] > left[2] + 100 && right[2] > right[0] + 100;
}

// A camera under test, with a switch for discovery and a count of the captures opened.
struct Fixture {
  std::shared_ptr<CaptureLog> log = std::make_shared<CaptureLog>();
  bool present = true;
  bool opens = true;
  int opened = 0;
  std::function<void()> while_finding = [] {};
  Camera camera{[this] {
                  while_finding();
                  return CameraLocation{present, 0};
                },
                [this](const CameraLocation&) {
                  ++opened;
                  return std::make_unique<FakeCapture>(log, "capture" + std::to_string(opened), opens);
                }};

  std::vector<std::string> Tick() {
    std::vector<std::string> sent;
    camera.Tick([&](std::string_view text) { sent.emplace_back(text); });
    return sent;
  }
};

constexpr std::string_view kFrame = R"({"typeName":"PiboFrameBase64","message":")";
constexpr std::string_view kPhoto = R"({"typeName":"PiboPhotoBase64","message":")";
const std::string kEmptyFrame = R"({"typeName":"PiboFrameBase64","message":""})";
const std::string kEmptyPhoto = R"({"typeName":"PiboPhotoBase64","message":""})";

TEST(CameraCapture, OpenFindsOpensAndReplaces) {
  Fixture f;
  f.present = false;
  EXPECT_EQ(f.camera.Open(), -1);
  EXPECT_EQ(f.opened, 0);
  EXPECT_EQ(f.camera.ResolutionList(), "");

  f.present = true;
  EXPECT_EQ(f.camera.ResolutionList(),
            "640*480@800*600@1024*768@1280*720@1600*1200@1920*1080@2048*1536@2560*1440@2592*1944");
  EXPECT_EQ(f.camera.Open(), 0);
  // Opening again (a reloaded page) releases the running capture first: the device serves one
  // capture at a time, so the new one opens and streams.
  EXPECT_EQ(f.camera.Open(), 0);
  EXPECT_EQ(f.log->Calls(), std::vector<std::string>{"capture1 release"});
  EXPECT_EQ(DecodeFrame(Payload(f.Tick()[0], kFrame)).size(), cv::Size(64, 48));

  // A capture that does not open leaves the camera closed.
  f.opens = false;
  EXPECT_EQ(f.camera.Open(), -1);
  EXPECT_EQ(f.log->Calls(), (std::vector<std::string>{"capture1 release", "capture2 release"}));
  EXPECT_EQ(f.Tick(), std::vector<std::string>{kEmptyFrame});
}

TEST(CameraCapture, AnOpenThatComesLastStreamsWhateverCloseCameWhileItSearched) {
  Fixture f;
  ASSERT_EQ(f.camera.Open(), 0);
  f.while_finding = [&f] { f.camera.Close(); };  // another page's close, while this open searches
  ASSERT_EQ(f.camera.Open(), 0);
  EXPECT_NE(f.Tick()[0], kEmptyFrame);
}

TEST(CameraCapture, TicksWithoutAnOpenCameraSendEmptyTexts) {
  Fixture f;
  EXPECT_EQ(f.Tick(), std::vector<std::string>{kEmptyFrame});
  // A photo asked for while closed: an empty photo after the frame, and the request is gone.
  f.camera.RequestPhoto();
  EXPECT_EQ(f.Tick(), (std::vector<std::string>{kEmptyFrame, kEmptyPhoto}));
  EXPECT_EQ(f.Tick(), std::vector<std::string>{kEmptyFrame});

  // After a close the same, until the next open.
  ASSERT_EQ(f.camera.Open(), 0);
  f.camera.Close();
  EXPECT_EQ(f.log->Calls(), std::vector<std::string>{"capture1 release"});
  EXPECT_EQ(f.Tick(), std::vector<std::string>{kEmptyFrame});
  f.camera.Close();  // closing a closed camera does nothing
  EXPECT_EQ(f.log->Calls().size(), 1u);
  ASSERT_EQ(f.camera.Open(), 0);
  EXPECT_NE(f.Tick()[0], kEmptyFrame);
}

TEST(CameraCapture, MirrorFlipsFramesAndPhotosUntilToggledBack) {
  Fixture f;
  ASSERT_EQ(f.camera.Open(), 0);
  f.camera.RequestPhoto();
  auto sent = f.Tick();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(RedOnTheLeft(DecodeFrame(Payload(sent[0], kFrame))));
  EXPECT_TRUE(RedOnTheLeft(DecodeFrame(Payload(sent[1], kPhoto))));

  f.camera.ToggleMirror();
  f.camera.RequestPhoto();
  sent = f.Tick();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(BlueOnTheLeft(DecodeFrame(Payload(sent[0], kFrame))));
  EXPECT_TRUE(BlueOnTheLeft(DecodeFrame(Payload(sent[1], kPhoto))));

  // The mirror state outlives a close and an open; a second toggle restores the picture.
  f.camera.Close();
  ASSERT_EQ(f.camera.Open(), 0);
  EXPECT_TRUE(BlueOnTheLeft(DecodeFrame(Payload(f.Tick()[0], kFrame))));
  f.camera.ToggleMirror();
  EXPECT_TRUE(RedOnTheLeft(DecodeFrame(Payload(f.Tick()[0], kFrame))));
}

TEST(CameraCapture, PhotosAreFinerThanFrames) {
  Fixture f;
  ASSERT_EQ(f.camera.Open(), 0);
  ASSERT_EQ(f.camera.SetResolution(320, 240), 0);
  f.camera.RequestPhoto();
  const auto sent = f.Tick();
  ASSERT_EQ(sent.size(), 2u);
  // Same picture, quality 60 against 40: the photo takes more bytes.
  EXPECT_GT(Payload(sent[1], kPhoto).size(), Payload(sent[0], kFrame).size());
}

TEST(CameraCapture, SetResolutionSetsOnlyWhatDiffersAndSettles) {
  Fixture f;
  EXPECT_EQ(f.camera.SetResolution(640, 480), -1);  // not open: nothing is touched
  EXPECT_TRUE(f.log->Calls().empty());
  ASSERT_EQ(f.camera.Open(), 0);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.camera.SetResolution(64, 48), 0);  // the size in effect: nothing is set
  EXPECT_GE(std::chrono::steady_clock::now() - start, kSettleTime);
  EXPECT_TRUE(f.log->Calls().empty());

  // Same width, other height: both are set, width first.
  EXPECT_EQ(f.camera.SetResolution(64, 64), 0);
  EXPECT_EQ(f.log->Calls(), (std::vector<std::string>{"capture1 set 3 64", "capture1 set 4 64"}));
  EXPECT_EQ(DecodeFrame(Payload(f.Tick()[0], kFrame)).size(), cv::Size(64, 64));
}

TEST(CameraCapture, FramesAreEmptyWhileAResizeSettlesButPhotosAreNot) {
  Fixture f;
  ASSERT_EQ(f.camera.Open(), 0);
  std::thread resize([&] { f.camera.SetResolution(80, 60); });
  // Bounded, so a resize that never sets its properties fails the test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.log->Calls().size() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  if (f.log->Calls().size() < 2) {
    resize.join();
    FAIL() << "the resize never set the capture's properties";
  }
  // The properties are set; the settle time has just begun.
  f.camera.RequestPhoto();
  const auto during = f.Tick();
  resize.join();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0], kEmptyFrame);
  EXPECT_EQ(DecodeFrame(Payload(during[1], kPhoto)).size(), cv::Size(80, 60));
  EXPECT_EQ(DecodeFrame(Payload(f.Tick()[0], kFrame)).size(), cv::Size(80, 60));
}

TEST(CameraCapture, EncoderGivesEmptyTextForWhatItCannotEncode) {
  EXPECT_EQ(EncodeJpegBase64(cv::Mat(), 40), "");
  // JPEG takes one, three or four channels; two make the encoder fail.
  EXPECT_EQ(EncodeJpegBase64(cv::Mat(8, 8, CV_8UC2, cv::Scalar(1, 2)), 40), "");
  const std::string text = EncodeJpegBase64(cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 128, 255)), 40);
  EXPECT_EQ(text.find('='), std::string::npos);
  EXPECT_EQ(DecodeFrame(text).size(), cv::Size(40, 30));
}

}  // namespace
}  // namespace vantrel::camera
