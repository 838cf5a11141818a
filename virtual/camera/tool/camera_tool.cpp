// The virtual camera's helper, run on the build machine:
//   camera_tool write-clip FILE [WIDTH HEIGHT SECONDS FPS]
//     writes the sample clip: an MJPG .avi whose picture is red on the left and blue on the right,
//     with a title and a bar that sweeps across, so a preview looks live and mirroring shows.
//   camera_tool probe
//     reads the Base64 text of one JPEG on standard input (as a frame message carries it) and prints
//     {"width":W,"height":H,"left":[B,G,R],"right":[B,G,R]}: the size and the mean colour of each
//     half. Exit status 1 when the text does not decode to an image.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

int WriteClip(const std::string& path, int width, int height, int seconds, int fps) {
  cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                         cv::Size(width, height));
  if (!writer.isOpened()) {
    std::cerr << "camera_tool: cannot write " << path << "\n";
    return 1;
  }
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 85);
  const int frames = seconds * fps;
  const int bar = std::max(4, width / 40);
  for (int i = 0; i < frames; ++i) {
    cv::Mat image(height, width, CV_8UC3);
    image(cv::Rect(0, 0, width / 2, height)).setTo(cv::Scalar(40, 40, 210));
    image(cv::Rect(width / 2, 0, width - width / 2, height)).setTo(cv::Scalar(210, 60, 30));
    const int x = (width - bar) * i / std::max(1, frames - 1);
    image(cv::Rect(x, height * 3 / 4, bar, height / 8)).setTo(cv::Scalar(240, 240, 240));
    const double scale = width / 640.0;
    cv::putText(image, "VANTREL", cv::Point(int(24 * scale), int(80 * scale)), cv::FONT_HERSHEY_SIMPLEX,
                2.0 * scale, cv::Scalar(255, 255, 255), std::max(1, int(4 * scale)));
    cv::putText(image, "virtual camera " + std::to_string(i + 1) + "/" + std::to_string(frames),
                cv::Point(int(24 * scale), int(130 * scale)), cv::FONT_HERSHEY_SIMPLEX, 0.8 * scale,
                cv::Scalar(255, 255, 255), std::max(1, int(2 * scale)));
    writer.write(image);
  }
  return 0;
}

std::vector<unsigned char> DecodeBase64(const std::string& text) {
  std::vector<unsigned char> bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z') digit = c - 'A';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9') digit = c - '0' + 52;
    else if (c == '+') digit = 62;
    else if (c == '/') digit = 63;
    else continue;  // padding and white space
    value = (value << 6) | unsigned(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>((value >> bits) & 0xFF));
    }
  }
  return bytes;
}

int Probe() {
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const std::vector<unsigned char> jpeg = DecodeBase64(text);
  const cv::Mat image = jpeg.empty() ? cv::Mat() : cv::imdecode(jpeg, cv::IMREAD_COLOR);
  if (image.empty()) {
    std::cout << "{\"error\":\"not an image\"}\n";
    return 1;
  }
  const int half = image.cols / 2;
  const cv::Scalar left = cv::mean(image(cv::Rect(0, 0, half, image.rows)));
  const cv::Scalar right = cv::mean(image(cv::Rect(half, 0, image.cols - half, image.rows)));
  std::printf("{\"width\":%d,\"height\":%d,\"left\":[%.1f,%.1f,%.1f],\"right\":[%.1f,%.1f,%.1f]}\n", image.cols,
              image.rows, left[0], left[1], left[2], right[0], right[1], right[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write-clip" && (argc == 3 || argc == 7)) {
    if (argc == 3) return WriteClip(argv[2], 640, 480, 3, 15);
    return WriteClip(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  }
  if (command == "probe" && argc == 2) return Probe();
  std::cerr << "usage: camera_tool write-clip FILE [WIDTH HEIGHT SECONDS FPS] | camera_tool probe\n";
  return 2;
}
