#include "agent/panel/ui/text_input.hpp"

#include <gtest/gtest.h>

#include "agent/panel/testing/headless_ui.hpp"

namespace zelt::panel::ui {
namespace {

using panel::testing::HeadlessUi;

// One field in headless frames, with the toolkit's clipboard in memory.
class TextMenu : public ::testing::Test {
 protected:
  HeadlessUi::Draw drawer() {
    return [this] {
      id_ = field_id("f");
      labeled_text_field("f", "", text_);
      if (with_view_) text_view("view", "read only");
    };
  }
  void frame() { ui_.frame(drawer()); }
  // Runs `body` inside a frame, in the field's window.
  void in_frame(const std::function<void()>& body) {
    ui_.frame([&] {
      drawer()();
      body();
    });
  }

  HeadlessUi ui_;
  std::string text_ = "abcd";
  FieldId id_ = 0;
  bool with_view_ = false;
};

TEST_F(TextMenu, PasteReplacesTheSelectionCountingCharacters) {
  const struct {
    const char* text;
    std::optional<CursorRange> cursor;
    const char* clipboard;
    const char* result;
    CursorRange after;
  } cases[] = {
      {"abcd", CursorRange{3, 1}, "X", "aXd", {2, 2}},
      {"abcd", CursorRange{1, 3}, "X", "aXd", {2, 2}},
      {"中文字", CursorRange{1, 1}, "汉字", "中汉字文字", {3, 3}},
      {"abc", std::nullopt, "XY", "abcXY", {5, 5}},
      {"ab", CursorRange{9, 9}, "X", "abX", {3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HeadlessUi::set_clipboard(c.clipboard);
    text_ = c.text;
    // A field of its own each time, so no cursor carries over.
    const std::string salt = std::string("p") + c.text + c.clipboard;
    ui_.frame([&] {
      const FieldId id = field_id(salt);
      if (c.cursor) store_field_cursor(id, *c.cursor);
      request_text_paste(id);
      request_text_paste(id);
      EXPECT_TRUE(text_field_paste_menu(id, text_));
      EXPECT_FALSE(text_field_paste_menu(id, text_));
      EXPECT_EQ(text_, c.result);
      EXPECT_EQ(field_cursor(id), c.after);
    });
  }
}

TEST_F(TextMenu, DeleteWithoutASelectionChangesNothingAndAnEmptyClipboardPastesNothing) {
  in_frame([&] {
    store_field_cursor(id_, {2, 2});
    request_text_delete(id_);
    EXPECT_TRUE(text_field_delete_menu(id_, text_));
    EXPECT_EQ(text_, "abcd");
    store_field_cursor(id_, {1, 3});
    request_text_delete(id_);
    EXPECT_TRUE(text_field_delete_menu(id_, text_));
    EXPECT_EQ(text_, "ad");
    EXPECT_EQ(field_cursor(id_), (CursorRange{1, 1}));
    EXPECT_FALSE(text_field_delete_menu(id_, text_));
    HeadlessUi::set_clipboard("");
    request_text_paste(id_);
    EXPECT_FALSE(text_field_paste_menu(id_, text_));
    EXPECT_EQ(text_, "ad");
  });
}

TEST_F(TextMenu, SelectedTextAndSelectAllCountCharacters) {
  text_ = "中文ab";
  in_frame([&] {
    EXPECT_EQ(selected_text(id_, text_), std::nullopt);
    store_field_cursor(id_, {3, 1});
    EXPECT_EQ(selected_text(id_, text_), "文a");
    store_field_cursor(id_, {2, 2});
    EXPECT_EQ(selected_text(id_, text_), std::nullopt);
    store_field_cursor(id_, {1, 40});
    EXPECT_EQ(selected_text(id_, text_), "文ab");
    select_all_text(id_, text_);
    EXPECT_EQ(field_cursor(id_), (CursorRange{4, 0}));
  });
}

// A right click brings back the last selection when the cursor is inside it or next to it.
TEST_F(TextMenu, TheRememberedSelectionComesBackWithinOneCharacter) {
  text_ = "abcdefgh";
  const struct {
    int cursor;
    bool restored;
  } cases[] = {{0, false}, {1, true}, {3, true}, {5, true}, {6, true}, {7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor);
    // The selection "cde" (from 2 to 5) seen after a frame is remembered.
    in_frame([&] { store_field_cursor(id_, {5, 2}); });
    frame();
    in_frame([&] {
      store_field_cursor(id_, {c.cursor, c.cursor});
      attach_text_context_menu(id_, text_, MenuForm::Editable, true);
      const CursorRange expected = c.restored ? CursorRange{5, 2} : CursorRange{c.cursor, c.cursor};
      EXPECT_EQ(field_cursor(id_), expected);
    });
  }
}

TEST_F(TextMenu, TheMenuCutsCopiesAndOffersNoEditsOnReadOnlyText) {
  with_view_ = true;
  frame();
  in_frame([&] { store_field_cursor(id_, {1, 3}); });
  ASSERT_TRUE(ui_.right_click("f", drawer()));
  ASSERT_NE(ui_.find("menu_cut"), nullptr);
  ASSERT_NE(ui_.find("menu_paste"), nullptr);
  ASSERT_TRUE(ui_.click("menu_copy", drawer()));
  EXPECT_EQ(HeadlessUi::clipboard(), "bc");
  EXPECT_EQ(text_, "abcd");

  in_frame([&] { store_field_cursor(id_, {1, 3}); });
  ASSERT_TRUE(ui_.right_click("f", drawer()));
  ASSERT_TRUE(ui_.click("menu_cut", drawer()));
  EXPECT_EQ(text_, "ad");
  EXPECT_EQ(HeadlessUi::clipboard(), "bc");

  ASSERT_TRUE(ui_.right_click("view", drawer()));
  EXPECT_NE(ui_.find("menu_copy_all"), nullptr);
  EXPECT_EQ(ui_.find("menu_cut"), nullptr);
  EXPECT_EQ(ui_.find("menu_delete"), nullptr);
  EXPECT_EQ(ui_.find("menu_paste"), nullptr);
  ASSERT_TRUE(ui_.click("menu_copy_all", drawer()));
  EXPECT_EQ(HeadlessUi::clipboard(), "read only");
}

}  // namespace
}  // namespace zelt::panel::ui
