// Leaving the station through real Qt events (offscreen): Ctrl+Q and closing the window quit,
// in a window and full screen; while a change waits for key 10 the station asks first, and
// staying keeps the change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "StationWindow.h"
#include "Umgebung.h"
#include "panel/Tessaro.h"
#include "tessaro/qt/ControlView.h"
#include "tessaro/qt/FooterView.h"
#include "tessaro/qt/HeaderView.h"
#include "tessaro/qt/MaskView.h"
#include "tessaro/qt/StatusLine.h"
#include "tessaro/qt/TessaroWidget.h"

using namespace tessaro;
using tessaro::test::Umgebung;

namespace {

class QtAnwendung : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[20] = "station_window_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtAnwendung);

enum class Weg { StrgQ, Schliessen, Taste11 };
enum class Anzeige { Fenster, Vollbild };

class Verlassen : public ::testing::Test {
  public:
    Umgebung u;
    std::unique_ptr<station::StationWindow> w;

    station::StationWindow& Zeigen(Anzeige anzeige) {
        u.Var("parameter<.aufloesung>", int16_t{800});
        qt::WidgetSettings s;
        s.twipsX = s.twipsY = 15;
        s.modalMessageBoxes = false;
        w = std::make_unique<station::StationWindow>(u.P(), s, u.Laufzeit().texts,
                                                     QStringLiteral("demo"));
        if (anzeige == Anzeige::Vollbild)
            w->showFullScreen();
        else
            w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return *w;
    }
    void Klick(QWidget* ziel) {
        QTest::mouseClick(ziel, Qt::LeftButton, Qt::NoModifier, ziel->rect().center());
        QApplication::processEvents();
    }
    // The operator enters a value, confirmed in the mask; key 10 would send it.
    void Aendern() {
        Klick(w->Panel()->ViewOf(w->Panel()->Panel().SollwertBahn1(60)));
        QTest::keyClicks(w->Panel()->Mask(), "42");
        QTest::keyClick(w->Panel()->Mask(), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_TRUE(w->Panel()->Panel().WerteGeaendert);
    }
    void Verlassen_(Weg weg) {
        if (weg == Weg::StrgQ) {
            QWidget* fokus = QApplication::focusWidget();
            QTest::keyClick(fokus ? fokus : w.get(), Qt::Key_Q, Qt::ControlModifier);
        } else if (weg == Weg::Taste11) {
            // A tap on the footer's exit key.
            EXPECT_TRUE(w->Panel()->Panel().Fußzeile.Druecken(11));
        } else {
            w->close();
        }
        QApplication::processEvents();
    }
};

const char* Name(Weg weg, Anzeige anzeige) {
    if (weg == Weg::StrgQ) return anzeige == Anzeige::Vollbild ? "Ctrl+Q, full screen" : "Ctrl+Q";
    if (weg == Weg::Taste11) return anzeige == Anzeige::Vollbild ? "key 11, full screen" : "key 11";
    return anzeige == Anzeige::Vollbild ? "close, full screen" : "close";
}

}  // namespace

TEST_F(Verlassen, WithoutAPendingChangeTheStationQuitsAtOnce) {
    for (Anzeige anzeige : {Anzeige::Fenster, Anzeige::Vollbild})
        for (Weg weg : {Weg::StrgQ, Weg::Schliessen, Weg::Taste11}) {
            SCOPED_TRACE(Name(weg, anzeige));
            Zeigen(anzeige);
            Verlassen_(weg);
            EXPECT_FALSE(w->isVisible());
            EXPECT_EQ(w->QuitQuestion(), nullptr);
            w.reset();
        }
}

TEST_F(Verlassen, APendingChangeIsKeptOnStayAndNeverSentOnDiscardAndQuit) {
    for (Anzeige anzeige : {Anzeige::Fenster, Anzeige::Vollbild})
        for (Weg weg : {Weg::StrgQ, Weg::Schliessen}) {
            SCOPED_TRACE(Name(weg, anzeige));
            Zeigen(anzeige);
            Aendern();
            const size_t schreibvorgaenge = u.geschrieben.size();

            Verlassen_(weg);
            EXPECT_TRUE(w->isVisible());
            ASSERT_NE(w->QuitQuestion(), nullptr);
            EXPECT_TRUE(w->QuitQuestion()->isVisible());
            Klick(w->StayButton());
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->QuitQuestion(), nullptr);
            EXPECT_TRUE(w->Panel()->Panel().WerteGeaendert);

            // Asked again; this time the change is given up.
            Verlassen_(weg);
            ASSERT_NE(w->QuitQuestion(), nullptr);
            Klick(w->DiscardAndQuitButton());
            EXPECT_FALSE(w->isVisible());
            EXPECT_EQ(u.geschrieben.size(), schreibvorgaenge);
            w.reset();
        }
}

// While a change waits, key 11 is ESC: it discards the change, and the station stays.
TEST_F(Verlassen, Key11WithAPendingChangeDiscardsItAndStays) {
    Zeigen(Anzeige::Vollbild);
    Aendern();
    const size_t schreibvorgaenge = u.geschrieben.size();
    EXPECT_TRUE(w->Panel()->Panel().Fußzeile.Druecken(11));
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->QuitQuestion(), nullptr);
    EXPECT_FALSE(w->Panel()->Panel().WerteGeaendert);
    EXPECT_EQ(u.geschrieben.size(), schreibvorgaenge);
}

// Key 11 discards with one decision: the repeats of a held F11, or a second tap right after the
// first (a bouncing finger), do not quit the station.
TEST_F(Verlassen, Key11HeldOrTappedTwiceDiscardsOnceAndStays) {
    for (bool gehalten : {true, false}) {
        SCOPED_TRACE(gehalten ? "F11 held" : "tapped twice");
        Zeigen(Anzeige::Vollbild);
        Aendern();
        QWidget* fokus = QApplication::focusWidget();
        ASSERT_NE(fokus, nullptr);
        if (gehalten) {
            QKeyEvent druck(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
            QApplication::sendEvent(fokus, &druck);
            for (int k = 0; k < 3; ++k) {
                QKeyEvent wiederholt(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(),
                                     true);
                QApplication::sendEvent(fokus, &wiederholt);
            }
        } else {
            for (int k = 0; k < 2; ++k) {
                QWidget* fuss = w->Panel()->Footer();
                QTest::mouseClick(fuss, Qt::LeftButton, Qt::NoModifier,
                                  w->Panel()->Footer()->KeyRect(11).center());
            }
        }
        QApplication::processEvents();
        EXPECT_FALSE(w->Panel()->Panel().WerteGeaendert);
        EXPECT_TRUE(w->isVisible());
        w.reset();
    }
}

// A tap on the footer takes no focus: the keyboard goes on from the value it was on.
TEST_F(Verlassen, ATapOnTheFooterLeavesTheKeysOnTheValue) {
    Zeigen(Anzeige::Fenster);
    QWidget* wert = w->Panel()->ViewOf(w->Panel()->Panel().SollwertBahn1(62));
    wert->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), wert);
    Klick(w->Panel()->Footer());
    EXPECT_EQ(QApplication::focusWidget(), wert);
    Klick(w->Panel()->Header());
    EXPECT_EQ(QApplication::focusWidget(), wert);
    // The reports list, opened by a tap and closed: the keys are back on the value.
    Klick(w->Panel()->Status());
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == QStringLiteral("RecentReports") && t->isVisible())
            Klick(t->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close));
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), wert);
}

TEST_F(Verlassen, TheQuestionIsInTheStationsLanguage) {
    Zeigen(Anzeige::Fenster);
    Aendern();
    Verlassen_(Weg::StrgQ);
    ASSERT_NE(w->QuitQuestion(), nullptr);
    EXPECT_EQ(w->DiscardAndQuitButton()->text().toStdString(), "Verwerfen und beenden");
    EXPECT_EQ(w->StayButton()->text().toStdString(), "Bleiben");
    EXPECT_EQ(w->QuitQuestion()->layoutDirection(), Qt::LeftToRight);
    Klick(w->StayButton());
    w.reset();

    // In Arabic, from the right.
    u.Var("Ch-1.param_client<.arabisch>", true);
    u.Laufzeit().texts.SetLanguage("ar");
    Zeigen(Anzeige::Fenster);
    Aendern();
    Verlassen_(Weg::StrgQ);
    ASSERT_NE(w->QuitQuestion(), nullptr);
    EXPECT_EQ(w->StayButton()->text().toStdString(), "بقاء");
    EXPECT_EQ(w->QuitQuestion()->layoutDirection(), Qt::RightToLeft);
}

// Staying, by a tap or by Escape, gives the keys back to the value the operator was on.
TEST_F(Verlassen, StayingGivesTheFocusBackToTheValueTheOperatorWasOn) {
    struct Fall {
        const char* name;
        std::function<void(station::StationWindow&)> bleiben;
    };
    const std::vector<Fall> faelle{
        {"Stay tapped", [this](station::StationWindow& s) { Klick(s.StayButton()); }},
        {"Escape",
         [](station::StationWindow& s) {
             QTest::keyClick(
                 QApplication::focusWidget() ? QApplication::focusWidget() : s.QuitQuestion(),
                 Qt::Key_Escape);
             QApplication::processEvents();
         }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Zeigen(Anzeige::Fenster);
        Aendern();
        QWidget* wert = w->Panel()->ViewOf(w->Panel()->Panel().SollwertBahn1(61));
        wert->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), wert);

        Verlassen_(Weg::StrgQ);
        ASSERT_NE(w->QuitQuestion(), nullptr);
        EXPECT_NE(QApplication::focusWidget(), wert);
        f.bleiben(*w);
        EXPECT_EQ(w->QuitQuestion(), nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), wert);
        w.reset();
    }
}

// The recent reports by keyboard (Ctrl+M) as by a tap on the status line; asking again while
// the list is open brings that one list to the front instead of another on top of it.
TEST_F(Verlassen, Ctrl_M_ListsTheRecentReportsOnce) {
    Zeigen(Anzeige::Fenster);
    w->Panel()->Notice(QStringLiteral("Hinweis"), std::chrono::local_seconds{});
    QApplication::processEvents();
    qt::StatusLine* zeile = w->Panel()->Status();
    ASSERT_TRUE(zeile->isVisible());
    QWidget* wert = w->Panel()->ViewOf(w->Panel()->Panel().SollwertBahn1(61));
    wert->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    auto offene = [] {
        std::vector<QWidget*> r;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QStringLiteral("RecentReports") && t->isVisible())
                r.push_back(t);
        return r;
    };
    auto fokus = [this] {
        return QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
    };
    // The station's window in front again, as the window manager may put it.
    auto vorn = [this] {
        w->activateWindow();
        QApplication::processEvents();
    };

    QTest::keyClick(fokus(), Qt::Key_M, Qt::ControlModifier);
    QApplication::processEvents();
    QDialog* liste = zeile->RecentList();
    ASSERT_NE(liste, nullptr);
    EXPECT_EQ(offene(), std::vector<QWidget*>{liste});
    EXPECT_EQ(QApplication::activeWindow(), liste);
    vorn();
    QTest::keyClick(fokus(), Qt::Key_M, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(zeile->RecentList(), liste);
    EXPECT_EQ(offene(), std::vector<QWidget*>{liste});
    EXPECT_EQ(QApplication::activeWindow(), liste);
    // Escape closes it, and the keys are back on the value.
    QTest::keyClick(fokus(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(offene().empty());
    vorn();
    EXPECT_EQ(QApplication::focusWidget(), wert);

    // The same by taps.
    Klick(zeile);
    liste = zeile->RecentList();
    ASSERT_NE(liste, nullptr);
    vorn();
    Klick(zeile);
    EXPECT_EQ(zeile->RecentList(), liste);
    EXPECT_EQ(offene(), std::vector<QWidget*>{liste});
    EXPECT_EQ(QApplication::activeWindow(), liste);
    // It holds nothing up: Ctrl+Q quits from it.
    QTest::keyClick(fokus(), Qt::Key_Q, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    liste->close();
}
