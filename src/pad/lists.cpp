/*
 * Cuts "@" lists into numbers, flags and text and keeps the results in three process-wide values.
 * The Parse functions run a reader inside Update, under that value's lock, and the Current
 * functions copy the value out under the same lock. A reader of the button table therefore gets it
 * from before or after a parse, not from the middle of one.
 */
#include "pad/lists.h"

#include <mutex>

#include "common/decimal.h"

namespace vantrel::pad {

std::string_view TakeField(std::string_view& list) {
  const std::size_t at = list.find('@');
  std::string_view field = list.substr(0, at);
  // "5@7" gives "5", then "7", and then the list is empty; "5@" is used up after one field.
  list = at == std::string_view::npos ? std::string_view{} : list.substr(at + 1);
  return field;
}

bool ReadFlag(std::string_view field) { return ReadDecimal(field) == 1; }

void ReadButtonList(std::string_view list, ButtonTable& table) {
  int i = 0;
  while (!list.empty()) {
    Button button;
    for (auto& number : button.position) number = ReadDecimal(TakeField(list));
    button.event_code = ReadDecimal(TakeField(list));
    // The group's five fields are already cut off here, so a full table still lets the loop reach
    // the end of the list.
    if (i < ButtonTable::kCapacity) table.entries[i++] = button;
  }
  // "1@2@3@4@9@" gives count 1 and event code 9; an empty list gives 0. Entries from count on keep
  // their older values.
  table.count = i;
}

void ReadStartList(std::string_view list, StartKind kind, StartNumbers& numbers) {
  // Each further group overwrites the one before, so the last wins; an empty list changes nothing.
  while (!list.empty()) {
    numbers.s1 = ReadDecimal(TakeField(list));
    numbers.s2 = ReadDecimal(TakeField(list));
    numbers.s3 = ReadDecimal(TakeField(list));
    numbers.s4 = ReadDecimal(TakeField(list));
    (kind == StartKind::Signing ? numbers.sign_s5 : numbers.finger_s5) = ReadDecimal(TakeField(list));
    numbers.finger_confirm = ReadFlag(TakeField(list));
  }
}

void ReadTitleList(std::string_view list, TitleSettings& title) {
  while (!list.empty()) {
    title.title = std::string(TakeField(list));
    title.t1 = ReadDecimal(TakeField(list));
    title.t2 = ReadDecimal(TakeField(list));
    title.t3 = ReadDecimal(TakeField(list));
    title.t4 = ReadDecimal(TakeField(list));
    title.flag = ReadFlag(TakeField(list));
  }
}

namespace {

// Commands of two clients may set these while the pad's callback reads the buttons.
template <typename T>
class Guarded {
 public:
  template <typename F>
  void Update(F&& change) {
    // The change runs with the lock held and must not use the same Guarded object again:
    // std::mutex is not recursive.
    std::lock_guard guard(lock_);
    change(value_);
  }
  T Copy() {
    std::lock_guard guard(lock_);
    return value_;
  }

 private:
  std::mutex lock_;
  T value_{};
};

Guarded<ButtonTable> g_buttons;
Guarded<StartNumbers> g_start_numbers;
Guarded<TitleSettings> g_title;

}  // namespace

void ClearButtonTable() {
  g_buttons.Update([](ButtonTable& table) { table = ButtonTable{}; });
}

void ParseButtonList(std::string_view list) {
  g_buttons.Update([list](ButtonTable& table) { ReadButtonList(list, table); });
}

ButtonTable CurrentButtonTable() { return g_buttons.Copy(); }

void ParseStartList(std::string_view list, StartKind kind) {
  g_start_numbers.Update([&](StartNumbers& numbers) { ReadStartList(list, kind, numbers); });
}

StartNumbers CurrentStartNumbers() { return g_start_numbers.Copy(); }

void ParseTitleList(std::string_view list) {
  g_title.Update([list](TitleSettings& title) { ReadTitleList(list, title); });
}

TitleSettings CurrentTitleSettings() { return g_title.Copy(); }

}  // namespace vantrel::pad
