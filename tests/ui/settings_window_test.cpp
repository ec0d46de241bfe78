/*
 * Checks the settings window in both directions: values loaded by the program must reach the
 * widgets without a signal, while changes made in the widgets must come out as signals. The tests
 * read widgets through the window's accessors and count emissions with spies set up before the
 * change. The scrim is tested separately, by a click that it must report.
 */
#include "ui/settings_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "artifacts.h"
#include "platform/hotkeys.h"
#include "ui/login.h"
#include "ui_test_app.h"

using namespace pellwyn::ui;

TEST(SettingsWindow, LoadingValuesEmitsNothing) {
  SettingsWindow w;
  QSignalSpy opacity(&w, &SettingsWindow::opacity_changed);
  QSignalSpy click(&w, &SettingsWindow::clickthrough_changed);
  QSignalSpy keys(&w, &SettingsWindow::hotkeys_changed);
  // A loaded 30 comes out as 50 on both the slider and its label, so a value this low is raised
  // rather than shown as given.
  w.set_controls(30, true);
  EXPECT_EQ(w.opacity_slider()->value(), 50);
  EXPECT_EQ(w.opacity_value()->text(), "50%");
  EXPECT_TRUE(w.click_through_box()->isChecked());
  w.set_controls(100, false);
  EXPECT_EQ(w.opacity_value()->text(), "100%");
  // Letters are normalised on loading: "s" becomes "S", and of "dx" just the first letter stays,
  // as "D".
  w.set_hotkeys("s", "dx");
  EXPECT_EQ(w.settings_key()->text(), "S");
  EXPECT_EQ(w.draft_data_key()->text(), "D");
  EXPECT_EQ(opacity.count() + click.count() + keys.count(), 0);
}

TEST(SettingsWindow, UserChangesEmitSignals) {
  SettingsWindow w;
  QSignalSpy opacity(&w, &SettingsWindow::opacity_changed);
  QSignalSpy click(&w, &SettingsWindow::clickthrough_changed);
  w.opacity_slider()->setValue(73);
  ASSERT_EQ(opacity.count(), 1);
  EXPECT_EQ(opacity[0][0].toInt(), 73);
  EXPECT_EQ(w.opacity_value()->text(), "73%");
  w.click_through_box()->click();
  ASSERT_EQ(click.count(), 1);
  EXPECT_TRUE(click[0][0].toBool());
}

TEST(SettingsWindow, ShortcutFieldsKeepOneLetterAndRefuseDuplicates) {
  SettingsWindow w;
  w.set_hotkeys("S", "D");
  QSignalSpy keys(&w, &SettingsWindow::hotkeys_changed);

  // Clearing the field may emit too, so the test asks for at least one signal and reads the last.
  // Each signal carries both letters, the settings key first.
  w.settings_key()->clear();
  QTest::keyClicks(w.settings_key(), "k");
  EXPECT_EQ(w.settings_key()->text(), "K");
  ASSERT_GE(keys.count(), 1);
  EXPECT_EQ(keys.last()[0].toString(), "K");
  EXPECT_EQ(keys.last()[1].toString(), "D");

  // Emptying the spy makes the next count cover the duplicate alone. The field shows the letter,
  // but no signal goes out.
  keys.clear();
  w.draft_data_key()->setText("k");  // the same letter as the settings key
  EXPECT_EQ(w.draft_data_key()->text(), "K");
  EXPECT_EQ(keys.count(), 0);

  // A digit leaves the field empty, and that is reported: having no key is a state of its own, not
  // a duplicate.
  w.draft_data_key()->setText("7");
  EXPECT_EQ(w.draft_data_key()->text(), "");
  ASSERT_EQ(keys.count(), 1);
  EXPECT_EQ(keys.last()[0].toString(), "K");
  EXPECT_EQ(keys.last()[1].toString(), "");
}

TEST(SettingsWindow, SealedButtonEscapeAndTexts) {
  SettingsWindow w;
  EXPECT_TRUE(w.build_deck_button()->isHidden());
  w.set_sealed(true);
  EXPECT_FALSE(w.build_deck_button()->isHidden());
  QSignalSpy build(&w, &SettingsWindow::build_deck_requested);
  w.build_deck_button()->click();
  EXPECT_EQ(build.count(), 1);

  // The length is passed explicitly, so the conversion does not depend on a terminating null.
  const QString modifier = QString::fromUtf8(pellwyn::MODIFIER_LABEL.data(),
                                             static_cast<int>(pellwyn::MODIFIER_LABEL.size()));
  bool note_found = false;
  for (auto* label : w.findChildren<QLabel*>())
    note_found |=
        label->text() == modifier + "+S reopens these settings and turns click-through back off.";
  EXPECT_TRUE(note_found);

  w.set_account("ann@example.com");
  EXPECT_EQ(w.account_row()->status(), "ann@example.com");
  QSignalSpy logout(&w, &SettingsWindow::logout_requested);
  // Emitting the row's own signal checks that the window passes it on.
  emit w.account_row()->logout_requested();
  EXPECT_EQ(logout.count(), 1);

  w.set_controls(85, true);
  w.set_hotkeys("S", "D");
  save_artifact(&w, "settings");
  save_artifact(&w, "settings", 2);

  w.show();
  QSignalSpy closed(&w, &SettingsWindow::closed);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(w.isVisible());
}

TEST(Scrim, SwallowsClicks) {
  Scrim s;
  // The click goes to the centre of the widget, so the scrim gets a definite size first.
  s.resize(200, 100);
  QSignalSpy clicked(&s, &Scrim::clicked);
  QTest::mouseClick(&s, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}
