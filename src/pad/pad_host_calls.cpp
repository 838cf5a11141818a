/*
 * Carries out pad calls that reach the device host as messages. ServePadCall reads the message's
 * fields through Arguments, Make chooses the binding function for the call number, and the outcome
 * is packed into a three-field reply. Events travel the other way: the library calls ForwardEvent,
 * which hands the code to g_send_event. PrepareHostedPad supplies both the library path and that
 * sender, so it has to run before a call is served.
 */
#include "pad/pad_host_calls.h"

#include <utility>

#include "pad/pad_binding.h"
#include "pad/pad_calls.h"

namespace vantrel::pad {
namespace {

// Global because the library's callback is a bare function pointer with no room for context. Until
// PrepareHostedPad fills it, ForwardEvent drops the code.
std::function<void(std::int32_t)> g_send_event;

// The callback the library gets: every event goes back to the service as it comes.
std::int32_t VANTREL_STDCALL ForwardEvent(std::int32_t code) {
  if (g_send_event) g_send_event(code);
  return 0;
}

// The call's arguments in order; a field that is missing or of the other kind reads as 0 or "".
class Arguments {
 public:
  explicit Arguments(const devicehost::Message& call) : call_(call) {}
  // The index moves on even when a field is missing or of the wrong kind, so one bad field doesn't
  // shift the rest: if field 1 is absent it reads as 0, and the next read still takes field 2.
  std::int32_t Int() { return call_.IntAt(next_++).value_or(0); }
  std::string Text() { return call_.BytesAt(next_++).value_or(std::string()); }

 private:
  // Only a reference: the message must outlive this object, as ServePadCall's parameter does.
  const devicehost::Message& call_;
  std::size_t next_ = 0;
};

// The reads in each case must follow the order in which pad_library.cpp lists the arguments,
// because fields carry no names.
binding::Outcome Make(PadCall call, Arguments& a) {
  switch (call) {
    case PadCall::Load:
      // Loading has no device result of its own, so 0 stands in and the reply counts as made;
      // LoadPadLibrary on the service's side judges by the load field.
      return {binding::Load(), 0};
    case PadCall::LoadAndOpenDevice:
      return binding::LoadAndOpenDevice();
    case PadCall::RegisterBtnPosInfo:
      return binding::RegisterBtnPosInfo(a.Text());
    case PadCall::RegisterBtnCallBack:
      // A function address from the service means nothing in this process, so the message carries
      // just 1 or 0: 1 registers ForwardEvent, 0 passes null.
      return binding::RegisterBtnCallBack(a.Int() != 0 ? &ForwardEvent : nullptr);
    case PadCall::StartSign: {
      // Declarators are initialised left to right, so fields 0 to 4 land in s2, s1, s3, s4, s5.
      // Reads placed together in the argument list of the call would run in an unspecified order
      // and could swap values.
      const std::int32_t s2 = a.Int(), s1 = a.Int(), s3 = a.Int(), s4 = a.Int(), s5 = a.Int();
      return binding::StartSign(s2, s1, s3, s4, s5, a.Text());
    }
    case PadCall::CloseWindow:
      return binding::CloseWindow();
    case PadCall::StartFinger: {
      const std::int32_t number = a.Int();
      // Held in a local so that it is read before the second path; two Text() calls in one
      // argument list could run in either order.
      const std::string finger = a.Text();
      return binding::StartFinger(number, finger, a.Text());
    }
    case PadCall::MouseEnable:
      return binding::MouseEnable(a.Int());
    case PadCall::SetTitle: {
      const std::string title = a.Text();
      const std::int32_t t1 = a.Int(), t2 = a.Int(), t3 = a.Int(), t4 = a.Int();
      return binding::SetTitle(title, t1, t2, t3, t4, a.Int() != 0);
    }
    case PadCall::SetFingerConfirm:
      return binding::SetFingerConfirm(a.Int() != 0);
    case PadCall::StartFingerOnly: {
      const std::int32_t s2 = a.Int(), s1 = a.Int(), s3 = a.Int(), s4 = a.Int(), s5 = a.Int();
      const std::string finger = a.Text();
      return binding::StartFingerOnly(s2, s1, s3, s4, s5, finger, a.Text());
    }
    case PadCall::CloseDeviceAndRelease:
      return binding::CloseDeviceAndRelease();
  }
  // Reached when the number matches no PadCall; nothing is called.
  return {};
}

}  // namespace

void PrepareHostedPad(std::string library_path, std::function<void(std::int32_t code)> send_event) {
  binding::SetLibraryPath(std::move(library_path));
  g_send_event = std::move(send_event);
}

const char* PadCallName(std::uint16_t call) {
  switch (static_cast<PadCall>(call)) {
    case PadCall::Load: return "LoadPadLibrary";
    case PadCall::LoadAndOpenDevice: return "PiboOpenDevice";
    case PadCall::RegisterBtnPosInfo: return "PiboRegisterBtnPosInfo";
    case PadCall::RegisterBtnCallBack: return "PiboRegisterBtnCallBack";
    case PadCall::StartSign: return "PiboStartSign";
    case PadCall::CloseWindow: return "PiboCloseWindow";
    case PadCall::StartFinger: return "PiboStartFinger";
    case PadCall::MouseEnable: return "PiboMouseEnable";
    case PadCall::SetTitle: return "PiboSetTitle";
    case PadCall::SetFingerConfirm: return "PiboSetFingerConfirm";
    case PadCall::StartFingerOnly: return "PiboStartFingerOnly";
    case PadCall::CloseDeviceAndRelease: return "PiboCloseDevice";
  }
  return "an unknown pad call";
}

devicehost::Message ServePadCall(const devicehost::Message& call) {
  Arguments arguments(call);
  const binding::Outcome outcome = Make(static_cast<PadCall>(call.call), arguments);
  devicehost::Message reply{devicehost::MessageKind::Reply, call.call, {}};
  reply.fields.reserve(3);
  // Field 1 tells a function that returned -1 from a call that was skipped: the first replies 1
  // and -1, the second 0 and -1.
  reply.fields.emplace_back(outcome.load ? static_cast<std::int32_t>(*outcome.load) : kNoLoad);
  reply.fields.emplace_back(std::int32_t{outcome.result ? 1 : 0});
  reply.fields.emplace_back(outcome.result.value_or(-1));
  return reply;
}

}  // namespace vantrel::pad
