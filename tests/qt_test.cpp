// The panel on a Qt screen, offscreen: what the operator sees and what a click, a key and the
// keypad do, at each screen width, with missing pictures and fonts, and under a resizing host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ChangesView.h"
#include "StationWatch.h"
#include "Umgebung.h"
#include "support/Fehler.h"
#include "support/Text.h"
#include "tessaro/qt/ControlView.h"
#include "tessaro/qt/FooterView.h"
#include "tessaro/qt/HeaderView.h"
#include "tessaro/qt/LimitsView.h"
#include "tessaro/qt/Look.h"
#include "tessaro/qt/MaskView.h"
#include "tessaro/qt/QtContainer.h"
#include "tessaro/qt/StatusLine.h"
#include "tessaro/qt/SurfaceView.h"
#include "tessaro/qt/TessaroWidget.h"

using namespace tessaro;
using namespace tessaro::qt;
using tessaro::test::Umgebung;

namespace {

// One application for the whole program, on the offscreen platform.
class QtAnwendung : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[8] = "qt_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtAnwendung);

const QColor kDunkelgruen(0, 128, 0);

struct Meldung {
    std::string text, titel;
};

class Bildschirm : public ::testing::Test {
  public:
    Umgebung u;
    std::vector<Meldung> meldungen;
    std::unique_ptr<TessaroWidget> w;

    // focusPanel: the panel takes the keys as it is shown, before its window is activated, as
    // the station starts it.
    TessaroWidget& Zeigen(int16_t aufloesung = 1280, bool modal = false, bool focusPanel = false) {
        u.Var("parameter<.aufloesung>", aufloesung);
        WidgetSettings s;
        s.twipsX = 15;
        s.twipsY = 15;
        s.stationTitle = QStringLiteral("Test station");
        s.modalMessageBoxes = modal;
        s.onMessageBox = [this](const std::string& text, const std::string& titel) {
            meldungen.push_back({text, titel});
        };
        w = std::make_unique<TessaroWidget>(u.P(), s);
        w->show();
        if (focusPanel) w->setFocus();
        QApplication::processEvents();
        return *w;
    }
    Tessaro& T() { return w->Panel(); }
    ControlView& Ansicht(const Steuerelement& s) {
        ControlView* v = w->ViewOf(s);
        EXPECT_NE(v, nullptr) << s.Bezeichnung();
        return *v;
    }
    void Klick(QWidget* ziel, QPoint wo = {}) {
        QTest::mouseClick(ziel, Qt::LeftButton, Qt::NoModifier,
                          wo.isNull() ? ziel->rect().center() : wo);
        QApplication::processEvents();
    }
    void Taste(int k) { Klick(w->Footer(), w->Footer()->KeyRect(k).center()); }
    void Tastenfeld(const std::string& tasten) {
        for (char c : tasten) {
            auto key = w->Mask()->KeyFor(c);
            ASSERT_TRUE(key) << c;
            Klick(w->Mask(), key->rect.center());
        }
    }
    // The widget as it stands on the screen, all its views painted.
    QImage Bild() { return w->Surface()->grab().toImage(); }
    // Where the model's rectangle lies on the screen.
    static QRect Platz(const Steuerelement& s) {
        const SteuerZustand& z = s.Zustand();
        return RectFromTwips(z.Left, z.Top, z.Width, z.Height, 15, 15);
    }
    std::vector<std::pair<std::string, Variant>> Schreibvorgaenge(const std::string& name) const {
        std::vector<std::pair<std::string, Variant>> r;
        for (const auto& g : u.geschrieben)
            if (g.first == name) r.push_back(g);
        return r;
    }
};

int Anzahl(const QImage& bild, QRect wo, const QColor& farbe) {
    int n = 0;
    for (int y = wo.top(); y <= wo.bottom(); ++y)
        for (int x = wo.left(); x <= wo.right(); ++x)
            if (bild.pixelColor(x, y).rgb() == farbe.rgb()) ++n;
    return n;
}

QImage BildAus(const std::string& datei) {
    QFile f(QString::fromStdString(datei));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QImage::fromData(f.readAll());
}

std::string Inhalt(const std::filesystem::path& datei) {
    std::ifstream f(datei);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(Bildschirm, ClickOnAValueOpensTheMaskAtItsPlace) {
    struct Fall {
        int16_t aufloesung;
        const char* feld;  // the control clicked
        int16_t index;
        const char* eingabe;  // the input the mask edits
        QPoint platz;         // the mask's top left in pixels
        const char* wert;
    } faelle[] = {
        {1280, "SollwertBahn1", 60, "SollwertBahn1", {460, 149}, "12.5"},
        {1280, "SollAbstand", 11, "SollAbstand", {214, 149}, "42"},
        {1280, "BeschriftungBahn1", 65, "SollwertBahn1", {460, 149}, "42"},
        {1280, "EinheitBahn2", 102, "SollwertBahn2", {460, 149}, "27"},
        {1024, "SollwertBahn1", 80, "SollwertBahn1", {368, 112}, "138"},
        {800, "SollwertBahn2", 104, "SollwertBahn2", {288, 87}, "40"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.feld) + "(" + std::to_string(f.index) + ") at " +
                     std::to_string(f.aufloesung));
        Zeigen(f.aufloesung);
        ASSERT_FALSE(w->Mask()->isVisible());
        Klick(&Ansicht((*T().FeldNamens(f.feld))(f.index)));

        const Steuerelement& eingabe = (*T().FeldNamens(f.eingabe))(f.index);
        ASSERT_TRUE(w->Mask()->isVisible());
        EXPECT_EQ(w->Mask()->geometry(), Platz(T().Eingabemaske));
        EXPECT_EQ(w->Mask()->pos(), f.platz);
        EXPECT_TRUE(QRect(QPoint(0, 0), w->Surface()->size()).contains(w->Mask()->geometry()));
        EXPECT_EQ(T().Eingabemaske.AktuellesFeld(), &eingabe);
        const MaskView::Look maske = w->Mask()->Shown();
        EXPECT_EQ(maske.value.toStdString(), f.wert);
        EXPECT_FALSE(maske.typed);
        EXPECT_EQ(maske.lower.toStdString(), Beschnitten(eingabe.Zustand().LowerLimit));
        EXPECT_EQ(maske.upper.toStdString(), Beschnitten(eingabe.Zustand().UpperLimit));
        EXPECT_TRUE(Ansicht(eingabe).Shown().editing);
        EXPECT_TRUE(w->Mask()->hasFocus());
        // The footer is locked while the mask is open.
        for (int k = 1; k <= 11; ++k) EXPECT_FALSE(w->Footer()->Shown(k).enabled) << k;
        w.reset();
        u.geschrieben.clear();
    }
}

TEST_F(Bildschirm, TypedValueShowsDarkGreenAndKeys10And11BecomeOkAndEsc) {
    enum class Weg { Tastatur, AmPanel, Tastenfeld };
    for (Weg weg : {Weg::Tastatur, Weg::AmPanel, Weg::Tastenfeld}) {
        SCOPED_TRACE(weg == Weg::Tastatur  ? "keyboard"
                     : weg == Weg::AmPanel ? "keyboard, focus on the panel"
                                           : "keypad");
        Zeigen();
        Steuerelement& duese = T().SollwertBahn1(60);
        Klick(&Ansicht(duese));
        if (weg == Weg::Tastenfeld) {
            Tastenfeld("4");
            Tastenfeld("2.5");
            EXPECT_EQ(w->Mask()->Shown().value, "42.5");
            Tastenfeld("\r");
        } else {
            // Keys the keypad does not have change nothing.
            QWidget* ziel = weg == Weg::Tastatur ? static_cast<QWidget*>(w->Mask()) : w.get();
            QTest::keyClicks(ziel, "x42,5");
            EXPECT_EQ(w->Mask()->Shown().value, "42.5");
            EXPECT_TRUE(w->Mask()->Shown().typed);
            QTest::keyClick(ziel, Qt::Key_Return);
        }
        QApplication::processEvents();

        EXPECT_FALSE(w->Mask()->isVisible());
        const ControlView::Look wert = Ansicht(duese).Shown();
        EXPECT_EQ(wert.text, "42.5");
        EXPECT_EQ(wert.fore, kDunkelgruen);
        EXPECT_FALSE(wert.editing);
        EXPECT_GT(Anzahl(Bild(), Ansicht(duese).geometry(), kDunkelgruen), 20);

        const std::string ordner = u.ordner.string();
        // Both keys carry text number 10000; each shows its own text for it.
        for (auto [taste, bild, text] :
             {std::tuple{10, "OK.wmf", "Bestätigen"}, std::tuple{11, "ESC.wmf", "Verwerfen"}}) {
            const FooterView::KeyLook k = w->Footer()->Shown(taste);
            EXPECT_TRUE(k.enabled) << taste;
            EXPECT_EQ(k.pictureName, std::string("Standard\\") + bild);
            // The .wmf name holds PNG data; the key shows that picture.
            EXPECT_EQ(k.picture, BildAus(ordner + "/Standard/" + bild)) << taste;
            EXPECT_FALSE(k.picture.isNull());
            EXPECT_EQ(k.text.toStdString(), text);
            EXPECT_EQ(T().Fußzeile.TasteZustand(taste).TextNr, 10000);
        }
        for (int k = 1; k <= 9; ++k) EXPECT_FALSE(w->Footer()->Shown(k).enabled) << k;
        EXPECT_TRUE(Schreibvorgaenge("Ch1.K1_T_duese<.mK1_duese>").empty());
        w.reset();
    }
}

TEST_F(Bildschirm, OkWritesTheValuesAndEscDiscardsThem) {
    const std::string feldName = "Ch1.K1_T_duese<.mK1_duese>";
    const std::string flagge = "Ch1.K1_T_duese<.mK1_dueseaender>";
    for (int taste : {10, 11}) {
        SCOPED_TRACE(taste);
        Zeigen();
        Steuerelement& duese = T().SollwertBahn1(61);
        const QString vorher = Ansicht(duese).Shown().text;
        Klick(&Ansicht(duese));
        Tastenfeld(taste == 10 ? "77\r" : "55\r");
        u.geschrieben.clear();
        Taste(taste);

        if (taste == 10) {
            auto feld = Schreibvorgaenge(feldName);
            ASSERT_EQ(feld.size(), 1u);
            EXPECT_EQ(CDbl(feld[0].second.Element(1)), 77.0);
            EXPECT_EQ(CDbl(feld[0].second.Element(0)), 12.5);
            ASSERT_FALSE(u.geschrieben.empty());
            EXPECT_EQ(u.geschrieben.back().first, flagge);
            EXPECT_EQ(u.geschrieben.back().second, Variant(int16_t{1}));
            EXPECT_EQ(CDbl(u.rt->machine.Get(feldName)->Element(1)), 77.0);
            EXPECT_NE(Inhalt(u.ordner / "machine.vars").find(feldName + " = [12.5, 77,"),
                      std::string::npos);
            EXPECT_EQ(Ansicht(duese).Shown().text, "77");
        } else {
            EXPECT_TRUE(Schreibvorgaenge(feldName).empty());
            EXPECT_TRUE(Schreibvorgaenge(flagge).empty());
            EXPECT_EQ(Ansicht(duese).Shown().text, vorher);
        }
        EXPECT_EQ(Ansicht(duese).Shown().fore, QColor(0, 0, 0));
        // The footer is released: the configured keys work again.
        for (int k : {1, 2, 3, 7, 10, 11}) EXPECT_TRUE(w->Footer()->Shown(k).enabled) << k;
        EXPECT_TRUE(u.berichte.empty());
        w.reset();
    }
}

TEST_F(Bildschirm, ADisabledValueIgnoresClicks) {
    struct Fall {
        const char* was;
        std::function<Steuerelement&(Bildschirm&)> vorbereiten;
    } faelle[] = {
        {"disabled by the panel",
         [](Bildschirm& b) -> Steuerelement& {
             b.T().SollwertBahn1(70).Setze(Eig::Enabled, false);
             return b.T().SollwertBahn1(70);
         }},
        {"above the operator's access level",
         [](Bildschirm& b) -> Steuerelement& { return b.T().SollAbstand(10); }},
        {"its caption, above the access level",
         [](Bildschirm& b) -> Steuerelement& { return b.T().BeschriftungAbstand(10); }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Zeigen();
        Steuerelement& ziel = f.vorbereiten(*this);
        Klick(&Ansicht(ziel));
        EXPECT_FALSE(w->Mask()->isVisible());
        EXPECT_FALSE(T().Eingabemaske.IstOffen());
        EXPECT_TRUE(w->Footer()->Shown(11).enabled);
        w.reset();
    }

    // While the mask is open every other value is disabled: a click there changes nothing.
    Zeigen();
    Klick(&Ansicht(T().SollwertBahn1(60)));
    Klick(&Ansicht(T().SollwertBahn2(100)));
    EXPECT_EQ(T().Eingabemaske.AktuellesFeld(), &T().SollwertBahn1(60));
    EXPECT_TRUE(Ansicht(T().SollwertBahn1(60)).Shown().editing);
    EXPECT_FALSE(Ansicht(T().SollwertBahn2(100)).Shown().editing);
}

TEST_F(Bildschirm, EveryControlLiesInsideThePanelAndNoTextIsCutOff) {
    struct Fall {
        int16_t aufloesung;
        const char* sprache;
        bool arabisch;
        QSize panel;
    } faelle[] = {
        {800, "de", false, {800, 600}},    {800, "en", false, {800, 600}},
        {800, "ar", true, {800, 600}},     {1024, "de", false, {1024, 768}},
        {1280, "de", false, {1280, 1024}}, {1280, "ar", true, {1280, 1024}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::to_string(f.aufloesung) + " " + f.sprache);
        u.Laufzeit().texts.SetLanguage(f.sprache);
        u.Var("Ch-1.param_client<.arabisch>", f.arabisch);
        Zeigen(f.aufloesung);
        const QRect panel(QPoint(0, 0), f.panel);
        EXPECT_EQ(w->Surface()->geometry(), panel);

        for (const ControlView* v : w->Controls()) {
            const std::string name = v->Model().Bezeichnung();
            ASSERT_TRUE(v->isVisible()) << name;
            EXPECT_TRUE(panel.contains(v->geometry())) << name;
            const ControlView::Look look = v->Shown();
            if (look.text.isEmpty()) continue;
            const QFontMetrics fm(look.font);
            EXPECT_LE(fm.horizontalAdvance(look.text), look.textRect.width()) << name;
            EXPECT_LE(fm.height(), look.textRect.height()) << name;
            // Fitting may take a pixel or two off a fallback face, never the scale of the design.
            const QFont gewollt = FontOf(v->Model().Zustand(),
                                         v->ControlKind() == ControlView::Kind::TextControl, 15);
            EXPECT_GE(look.font.pixelSize() * 5, gewollt.pixelSize() * 4) << name;
        }
        EXPECT_TRUE(panel.contains(w->Header()->geometry()));
        EXPECT_TRUE(panel.contains(w->Footer()->geometry()));
        for (int k = 1; k <= 11; ++k) {
            const FooterView::KeyLook key = w->Footer()->Shown(k);
            EXPECT_TRUE(w->Footer()->rect().contains(w->Footer()->KeyRect(k))) << k;
            EXPECT_LE(QFontMetrics(key.font).horizontalAdvance(key.text), key.textRect.width())
                << k;
            if (!key.picture.isNull()) {
                EXPECT_FALSE(key.pictureRect.intersects(key.textRect)) << k;
            }
        }
        for (const Steuerelement* wert :
             {&T().SollwertBahn1(60), &T().SollAbstand(11), &T().SollwertBahn2(100)}) {
            const std::string name = wert->Bezeichnung();
            Klick(&Ansicht(*wert));
            ASSERT_TRUE(w->Mask()->isVisible()) << name;
            EXPECT_TRUE(panel.contains(w->Mask()->geometry())) << name;
            for (const MaskView::Key& k : w->Mask()->Keys())
                EXPECT_TRUE(w->Mask()->rect().contains(k.rect)) << k.label.toStdString();
            Tastenfeld("\x1b");
            EXPECT_FALSE(w->Mask()->isVisible());
        }
        w.reset();
    }
}

TEST_F(Bildschirm, MirroredTextsOfARightToLeftLanguage) {
    u.Laufzeit().texts.SetLanguage("ar");
    u.Var("Ch-1.param_client<.arabisch>", true);
    Zeigen();
    const ControlView::Look ueberschrift = Ansicht(T().Überschrift).Shown();
    EXPECT_EQ(ueberschrift.text.toStdString(), "القيم المحددة لفوهات الغراء");
    EXPECT_EQ(ueberschrift.placement.textDirection(), Qt::RightToLeft);
    const ControlView::Look abstand = Ansicht(T().BeschriftungAbstand(10)).Shown();
    EXPECT_EQ(abstand.placement.textDirection(), Qt::RightToLeft);
    EXPECT_TRUE(abstand.placement.alignment() & Qt::AlignRight);
    // Labels and inputs keep their alignment.
    const ControlView::Look nummer = Ansicht(T().BeschriftungBahn1(60)).Shown();
    EXPECT_EQ(nummer.placement.textDirection(), Qt::LeftToRight);
    EXPECT_TRUE(nummer.placement.alignment() & Qt::AlignRight);
}

TEST_F(Bildschirm, TrackLabelsShowTheirColoursOverTheBackgroundPicture) {
    Zeigen();
    const QImage bild = Bild();
    const std::pair<const Steuerelement*, QColor> faelle[] = {
        {&T().BeschriftungBahn1(60), QColor(0, 0, 255)},
        {&T().EinheitBahn1(75), QColor(0, 0, 255)},
        {&T().BeschriftungBahn2(100), QColor(128, 0, 128)},
        {&T().EinheitBahn2(107), QColor(128, 0, 128)},
    };
    for (const auto& [s, farbe] : faelle) {
        const QRect r = Ansicht(*s).geometry();
        EXPECT_GT(Anzahl(bild, r, farbe), r.width() * r.height() / 3) << s->Bezeichnung();
        EXPECT_GT(Anzahl(bild, r, Qt::white), 5) << s->Bezeichnung();
    }
    // Where no control stands, the background picture shows.
    const QImage hintergrund = w->Surface()->Background();
    ASSERT_FALSE(hintergrund.isNull());
    EXPECT_EQ(hintergrund.size(), QSize(1280, 1024));
    EXPECT_EQ(bild.pixelColor(1000, 700), hintergrund.pixelColor(1000, 700));
}

TEST_F(Bildschirm, HeaderShowsTitleMachineAndClock) {
    Zeigen();
    const HeaderView::Look kopf = w->Header()->Shown();
    EXPECT_EQ(kopf.title, "Test station");
    EXPECT_EQ(kopf.machine, "K1");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(kopf.date).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d{2}:\\d{2}:\\d{2}$").match(kopf.clock).hasMatch());
    EXPECT_EQ(w->Header()->geometry(), QRect(0, 0, 1280, 104));
}

TEST_F(Bildschirm, MessageBoxIsModalAndTitledWithTheComponentName) {
    u.Laufzeit().services.permission = 0;
    Zeigen(1280, true);
    QString titel, text;
    QMessageBox::StandardButtons knoepfe;
    bool modal = false;
    // The box runs its own loop; it is read and closed from inside that loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        modal = box->isModal();
        titel = box->windowTitle();
        text = box->text();
        knoepfe = box->standardButtons();
        box->accept();
    });
    Klick(&Ansicht(T().SollwertBahn1(60)));
    EXPECT_TRUE(modal);
    EXPECT_EQ(titel, "Q42_Tessaro");
    EXPECT_EQ(text.toStdString(), "Bedienung an dieser Station nicht freigegeben");
    EXPECT_EQ(knoepfe, QMessageBox::Ok);
    EXPECT_FALSE(T().Eingabemaske.IstOffen());
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0].titel, "Q42_Tessaro");
}

TEST_F(Bildschirm, AMissingOrBrokenPictureLeavesThePanelWithoutIt) {
    enum class Fehler { Fehlt, Kaputt };
    for (Fehler fehler : {Fehler::Fehlt, Fehler::Kaputt}) {
        SCOPED_TRACE(fehler == Fehler::Fehlt ? "missing" : "no picture");
        meldungen.clear();
        for (const char* datei :
             {"Q42_Tessaro/Q42_Tessaro_Image_1280.bmp", "Standard/F_Home.gif", "Standard/OK.wmf"}) {
            if (fehler == Fehler::Fehlt)
                std::filesystem::remove(u.ordner / datei);
            else
                u.Datei(datei, "GIF89a and then nothing a picture needs");
        }
        Zeigen();
        ASSERT_EQ(meldungen.size(), 1u);
        const std::string bild = (u.ordner / "Q42_Tessaro/Q42_Tessaro_Image_1280.bmp").string();
        EXPECT_EQ(meldungen[0].text, "Picture '" + bild + "' can not be loaded !");
        EXPECT_TRUE(w->Surface()->Background().isNull());
        const FooterView::KeyLook home = w->Footer()->Shown(1);
        EXPECT_EQ(home.pictureName, "Standard\\F_Home.gif");
        EXPECT_TRUE(home.picture.isNull());
        EXPECT_TRUE(home.enabled);
        EXPECT_FALSE(home.text.isEmpty());

        // The editing cycle goes on; key 10 shows OK without its picture.
        Klick(&Ansicht(T().SollwertBahn1(62)));
        Tastenfeld("5\r");
        EXPECT_TRUE(w->Footer()->Shown(10).picture.isNull());
        EXPECT_TRUE(w->Footer()->Shown(10).enabled);
        const QImage gemalt = Bild();
        EXPECT_EQ(gemalt.size(), QSize(1280, 1024));
        EXPECT_EQ(gemalt.pixelColor(1000, 700), QColor(192, 192, 192));
        Taste(10);
        EXPECT_FALSE(Schreibvorgaenge("Ch1.K1_T_duese<.mK1_duese>").empty());
        w.reset();
        u.Beenden();
        std::filesystem::copy(TESSARO_DEMO_DIR, u.ordner,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
}

// Pictures are read through the project services: what is no ordinary file or is larger than
// any picture of a panel is refused before it is read, however good its first bytes look.
TEST_F(Bildschirm, APictureThatIsAFifoAFolderOrTooLargeIsRefusedAndShowingGoesOn) {
    enum class Art { Fifo, Ordner, Riesig };
    const char* hintergrund = "Q42_Tessaro/Q42_Tessaro_Image_1280.bmp";
    const char* home = "Standard/F_Home.gif";
    for (Art art : {Art::Fifo, Art::Ordner, Art::Riesig}) {
        SCOPED_TRACE(art == Art::Fifo ? "FIFO" : art == Art::Ordner ? "folder" : "2 GB, sparse");
        meldungen.clear();
        for (const char* datei : {hintergrund, home}) {
            const std::filesystem::path pfad = u.ordner / datei;
            if (art == Art::Riesig) {
                // The real picture at its start: read whole, it would decode.
                std::filesystem::resize_file(pfad, std::uintmax_t{2} << 30);
                continue;
            }
            std::filesystem::remove(pfad);
            if (art == Art::Fifo)
                ASSERT_EQ(::mkfifo(pfad.c_str(), 0600), 0) << datei;
            else
                std::filesystem::create_directory(pfad);
        }
        Zeigen();
        ASSERT_EQ(meldungen.size(), 1u);
        EXPECT_EQ(meldungen[0].text,
                  "Picture '" + (u.ordner / hintergrund).string() + "' can not be loaded !");
        EXPECT_TRUE(w->Surface()->Background().isNull());
        EXPECT_TRUE(w->Footer()->Shown(1).picture.isNull());
        EXPECT_TRUE(w->Footer()->Shown(1).enabled);
        // The other pictures still show.
        EXPECT_FALSE(w->Footer()->Shown(2).picture.isNull());

        Klick(&Ansicht(T().SollwertBahn1(62)));
        Tastenfeld("5\r");
        Taste(10);
        EXPECT_FALSE(Schreibvorgaenge("Ch1.K1_T_duese<.mK1_duese>").empty());
        w.reset();
        u.Beenden();
        u.geschrieben.clear();
        for (const char* datei : {hintergrund, home}) std::filesystem::remove_all(u.ordner / datei);
        std::filesystem::copy(TESSARO_DEMO_DIR, u.ordner,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(Bildschirm, AFaceThatIsNotInstalledFallsBackToABoldSansSerif) {
    for (const char* face : {"No Such Face 4711", "Lucida Sans Unicode", ""}) {
        SCOPED_TRACE(face);
        const QFont f = DesignFont(face, 18, true, 15);
        const QFontInfo info(f);
        EXPECT_TRUE(info.bold());
        EXPECT_TRUE(info.family().contains("Sans")) << info.family().toStdString();
        EXPECT_FALSE(info.family().contains("Serif")) << info.family().toStdString();
        EXPECT_EQ(f.pixelSize(), 24);
    }
    // A font class names the design face in bold at that size; at 800 pixels the heading is
    // LSU15.
    Zeigen(800);
    const ControlView::Look ueberschrift = Ansicht(T().Überschrift).Shown();
    EXPECT_EQ(T().Überschrift.Zustand().FontClass, "LSU15");
    EXPECT_EQ(ueberschrift.font.pixelSize(), 20);
    EXPECT_TRUE(QFontInfo(ueberschrift.font).bold());
}

TEST_F(Bildschirm, AResizingHostNeverMovesThePanelOffItsScaledSize) {
    for (int16_t aufloesung : {1280, 800}) {
        Zeigen(aufloesung);
        const QRect panel(QPoint(0, 0), aufloesung == 800 ? QSize(800, 600) : QSize(1280, 1024));
        EXPECT_EQ(w->sizeHint(), panel.size());
        for (QSize groesse : {QSize(300, 200), QSize(1920, 1200), QSize(1280, 1024)}) {
            w->resize(groesse);
            QApplication::processEvents();
            EXPECT_EQ(w->Surface()->geometry(), panel) << groesse.width();
            EXPECT_EQ(T().UserControl.Width, panel.width() * 15.0f);
            EXPECT_EQ(T().UserControl.Height, panel.height() * 15.0f);
            EXPECT_EQ(w->Footer()->geometry().bottom(), panel.bottom());
        }
        w.reset();
    }
}

TEST_F(Bildschirm, AtLevel5Key4LeadsToTheLimitsDialog) {
    u.Var("Ch-1.intern<.passwort>", int16_t{5});
    // The refusal as the English language file words it.
    u.Laufzeit().texts.SetLanguage("en");
    Zeigen();
    ASSERT_TRUE(w->Footer()->Shown(4).enabled);
    EXPECT_EQ(w->Footer()->Shown(4).pictureName, "Standard\\F_engine_1280.gif");
    Taste(4);
    EXPECT_EQ(w->Footer()->Shown(4).color, QColor(0, 255, 0));

    Klick(&Ansicht(T().SollwertBahn1(60)));
    EXPECT_FALSE(w->Mask()->isVisible());
    LimitsView* dialog = w->Limits();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->geometry(), Platz(T().IniEingabe));
    EXPECT_EQ(dialog->pos(), QPoint(460, 149));
    EXPECT_TRUE(Ansicht(T().SollwertBahn1(60)).Shown().editing);
    const PresetDef& alt = T().PresetDefs[60];
    EXPECT_EQ(dialog->Shown().absolute.toStdString(),
              Beschnitten(GrenzText(alt.abs_min)) + " … " + Beschnitten(GrenzText(alt.abs_max)));
    EXPECT_EQ(dialog->LowerEdit().text().toDouble(), alt.Min);
    EXPECT_TRUE(dialog->LowerEdit().hasFocus());

    auto eintragen = [&](QLineEdit& feld, const char* text) {
        feld.selectAll();
        QTest::keyClicks(&feld, text);
    };
    // A lower limit above the upper one is refused and the dialog stays.
    eintragen(dialog->LowerEdit(), "600");
    eintragen(dialog->UpperEdit(), "500");
    eintragen(dialog->LevelEdit(), "3");
    QTest::keyClick(&dialog->LevelEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->Shown().refusal.toStdString().find("above the upper limit"),
              std::string::npos);

    eintragen(dialog->LowerEdit(), "5");
    Klick(dialog, dialog->Shown().okRect.center());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(T().PresetDefs[60].Min, 5);
    EXPECT_EQ(T().PresetDefs[60].Max, 500);
    EXPECT_EQ(T().PresetDefs[60].Pass, 3);
    EXPECT_TRUE(w->Footer()->Shown(4).enabled);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Bildschirm, FrameIsDrawnOnThePanelSurface) {
    Zeigen();
    // In twips, over the empty right part of the panel: 700..1100 by 600..800 pixels.
    w->Rahmen(Variant(10500.0), Variant(9000.0), Variant(16500.0), int16_t{12000});
    const QImage bild = Bild();
    const QColor weiss(255, 255, 255), grau(128, 128, 128);
    EXPECT_EQ(bild.pixelColor(900, 600), weiss);
    EXPECT_EQ(bild.pixelColor(900, 601), weiss);
    EXPECT_EQ(bild.pixelColor(700, 700), weiss);
    EXPECT_EQ(bild.pixelColor(701, 700), weiss);
    EXPECT_EQ(bild.pixelColor(900, 799), grau);
    EXPECT_EQ(bild.pixelColor(900, 800), grau);
    EXPECT_EQ(bild.pixelColor(1099, 700), grau);
    EXPECT_EQ(bild.pixelColor(1098, 700), grau);
    EXPECT_EQ(w->Container().Shapes().size(), 6u);
}

// The station's watch on its screen: the machine link rehearsed lost on the embedded control
// (the same failure a dead PLC gives), the reports on the status line, a panel too large.
class Station : public Bildschirm {
  public:
    TessaroWidget& Starten(int16_t aufloesung = 800) {
        u.Var("parameter<.aufloesung>", aufloesung);
        WidgetSettings s;
        s.twipsX = 15;
        s.twipsY = 15;
        s.modalMessageBoxes = false;
        w = std::make_unique<TessaroWidget>(u.P(), s);
        station::WatchStation(*u.station, *w, false);
        w->show();
        QApplication::processEvents();
        return *w;
    }
    static constexpr auto kSeit = std::chrono::local_days{std::chrono::year{2024} / 5 / 17} +
                                  std::chrono::hours{9} + std::chrono::minutes{30} +
                                  std::chrono::seconds{55};
};

TEST_F(Station, ALostLinkIsSaidInTheHeaderAndTheValuesAreUnknownUntilItAnswers) {
    u.Laufzeit().clock.Set(kSeit);
    // Every value of the machine, as a dead PLC fails them.
    for (const char* name : {"Ch1.K1_T_duese<.mK1_duese>", "Ch1.K1_T_duese<.mK1_dueseabst_10>",
                             "Ch1.K1_T_duese<.mK1_dueseabst_11>"})
        u.Laufzeit().faults.FailRead(name, FehlerNr::GeraetNichtVerfuegbar);
    Starten();
    EXPECT_EQ(w->Header()->Shown().link,
              QStringLiteral("Keine Verbindung zur Steuerung seit 09:30:55"));
    EXPECT_EQ(w->Header()->Shown().machine, QStringLiteral("K1"));
    const ControlView::Look duese = Ansicht(T().SollwertBahn1(63)).Shown();
    EXPECT_TRUE(duese.unknown);
    EXPECT_EQ(duese.text, QStringLiteral("?"));
    EXPECT_TRUE(Ansicht(T().SollAbstand(10)).Shown().unknown);
    EXPECT_TRUE(w->ProbeTimer().isActive());
    EXPECT_EQ(w->ProbeTimer().interval(), 5000);

    // Still lost: the probe changes nothing.
    w->Probe();
    EXPECT_TRUE(w->LinkLost());
    // The machine answers again: the mark goes and the values are read anew.
    u.Laufzeit().faults.Clear();
    w->Probe();
    QApplication::processEvents();
    EXPECT_TRUE(w->Header()->Shown().link.isEmpty());
    EXPECT_FALSE(w->ProbeTimer().isActive());
    EXPECT_FALSE(Ansicht(T().SollwertBahn1(63)).Shown().unknown);
    EXPECT_EQ(Ansicht(T().SollwertBahn1(63)).Shown().text, QStringLiteral("31"));
}

TEST_F(Station, AValueTheOperatorEnteredStaysShownAndIsNotReadOverWhenTheLinkComesBack) {
    Starten();
    Klick(w->ViewOf(T().SollwertBahn1(63)));
    Tastenfeld("77\r");
    // The machine stops answering while the change waits (a read of the panel's server, as
    // any of its procedures makes one).
    u.Laufzeit().faults.FailRead("Ch1.K1_T_duese<.mK1_duese>", FehlerNr::GeraeteEA);
    EXPECT_THROW(u.P().Variablen.Lesen("Ch1.K1_T_duese<.mK1_duese>"), Fehler);
    QApplication::processEvents();
    ASSERT_TRUE(w->LinkLost());
    EXPECT_EQ(Ansicht(T().SollwertBahn1(63)).Shown().text, QStringLiteral("77"));
    u.Laufzeit().faults.Clear();
    w->Probe();
    EXPECT_FALSE(w->LinkLost());
    EXPECT_EQ(Ansicht(T().SollwertBahn1(63)).Shown().text, QStringLiteral("77"));
    EXPECT_TRUE(T().WerteGeaendert);
}

TEST_F(Station, TheStatusLineCountsTheReportsAndATapListsTheRecentOnes) {
    Starten();
    EXPECT_FALSE(w->Status()->isVisible());
    u.Laufzeit().clock.Set(kSeit);
    u.Laufzeit().faults.FailRead("Ch1.K1_T_duese<.mK1_dueseabst_10>", 13);
    w->WerteLesen();
    w->WerteLesen();
    QApplication::processEvents();
    ASSERT_TRUE(w->Status()->isVisible());
    EXPECT_EQ(w->Status()->Count(), 2);
    const QString shown = w->Status()->Shown();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("2 Meldungen seit dem Start \u00b7 09:30:55 13 ")))
        << shown.toStdString();
    // Where it lies, it covers no control of the panel.
    for (const ControlView* v : w->Controls()) {
        if (!v->isVisible() || v->ControlKind() != ControlView::Kind::Input) continue;
        EXPECT_FALSE(v->geometry().intersects(w->Status()->geometry()))
            << v->objectName().toStdString();
    }

    Klick(w->Status());
    ASSERT_TRUE(w->Status()->RecentList());
    auto* lines = w->Status()->RecentList()->findChild<QListWidget*>(QStringLiteral("Lines"));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->count(), 2);  // from errors.log, newest first
    EXPECT_TRUE(lines->item(0)->text().contains(QStringLiteral("dueseabst_10")))
        << lines->item(0)->text().toStdString();
    w->Status()->RecentList()->close();
}

// The list shows the station's own errors.log only, as its appends reach it: a link under the
// name (whatever it leads to) or a FIFO is said to be refused, and another file's lines never
// show. The list speaks the station's language, its button too.
TEST_F(Station, TheRecentListRefusesAnErrorLogThatIsNotTheStationsOwnFile) {
    tessaro::test::EigenerOrdner aussen{"tessaro-aussen"};
    std::ofstream(aussen.pfad / "fremd.txt") << "geheime Zeile\n";
    const std::filesystem::path log = u.ordner / "errors.log";
    const std::function<void()> faelle[] = {
        [&] { std::filesystem::create_symlink(aussen.pfad / "fremd.txt", log); },
        [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); },
    };
    Starten();
    for (size_t i = 0; i < std::size(faelle); ++i) {
        SCOPED_TRACE(i);
        std::filesystem::remove(log);
        faelle[i]();
        Klick(w->Status());
        ASSERT_TRUE(w->Status()->RecentList());
        auto* lines = w->Status()->RecentList()->findChild<QListWidget*>(QStringLiteral("Lines"));
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->count(), 1);
        EXPECT_EQ(lines->item(0)->text().toStdString(),
                  log.string() +
                      " wird nicht gelesen: ein Verweis oder keine gewöhnliche Datei ist nicht "
                      "das Protokoll der Station");
        auto* knopf = w->Status()->RecentList()->findChild<QPushButton*>();
        ASSERT_TRUE(knopf);
        EXPECT_EQ(knopf->text(), QStringLiteral("Schließen"));
        w->Status()->RecentList()->close();
    }
}

TEST_F(Station, APanelLargerThanTheScreenIsSaidWithTheVariableThatChoosesItsWidth) {
    Starten(1280);
    const auto zuGross = w->TooLargeFor(QSize(800, 600));
    ASSERT_TRUE(zuGross);
    EXPECT_TRUE(zuGross->contains(QStringLiteral("1280 \u00d7 1024")));
    EXPECT_TRUE(zuGross->contains(QStringLiteral("800 \u00d7 600")));
    EXPECT_TRUE(zuGross->contains(QStringLiteral("parameter<.aufloesung>")));
    EXPECT_FALSE(w->TooLargeFor(QSize(1280, 1024)));
    // The offscreen screen is 800 x 600: said on the status line from the start.
    EXPECT_TRUE(w->Status()->Shown().contains(QStringLiteral("parameter<.aufloesung>")));
}

TEST_F(Bildschirm, EveryOperationByTouchAloneAt800) {
    const std::string feldName = "Ch1.K1_T_duese<.mK1_duese>";
    u.Var("Ch-1.intern<.passwort>", int16_t{5});
    Zeigen(800);
    const QRect schirm(0, 0, 800, 600);
    EXPECT_TRUE(schirm.contains(QRect(QPoint(0, 0), w->Surface()->size())));
    auto element = [&](int i) { return CDbl(u.rt->machine.Get(feldName)->Element(i)); };

    // A value edited on the keypad and confirmed with key 10 reaches the machine.
    Klick(&Ansicht(T().SollwertBahn1(62)));
    ASSERT_TRUE(w->Mask()->isVisible());
    EXPECT_TRUE(schirm.contains(w->Mask()->geometry()));
    Tastenfeld("33\r");
    Taste(10);
    EXPECT_EQ(element(2), 33.0);

    // One discarded with key 11 does not.
    const double vorher = element(3);
    Klick(&Ansicht(T().SollwertBahn1(63)));
    Tastenfeld("44\r");
    u.geschrieben.clear();
    Taste(11);
    EXPECT_TRUE(Schreibvorgaenge(feldName).empty());
    EXPECT_EQ(element(3), vorher);
    EXPECT_EQ(Ansicht(T().SollwertBahn1(63)).Shown().text.toDouble(), vorher);

    // Limits at level 5: key 4, a tap on the value, and the entries by tap and keypad.
    Taste(4);
    Klick(&Ansicht(T().SollwertBahn1(64)));
    LimitsView* d = w->Limits();
    ASSERT_TRUE(d->isVisible());
    EXPECT_TRUE(schirm.contains(d->geometry()));
    // Keys and entries a finger can hit at 800 pixels.
    ASSERT_EQ(d->Keys().size(), 14u);
    for (const LimitsView::Key& k : d->Keys()) {
        EXPECT_TRUE(d->rect().contains(k.rect)) << k.label.toStdString();
        EXPECT_GE(k.rect.width(), 40) << k.label.toStdString();
        EXPECT_GE(k.rect.height(), 30) << k.label.toStdString();
    }
    for (QLineEdit* e : {&d->LowerEdit(), &d->UpperEdit(), &d->LevelEdit()})
        EXPECT_GE(e->height(), 26);
    for (char c : {kEnterCode, kEscapeCode}) EXPECT_GE(d->KeyFor(c)->rect.height(), 30);

    auto tippen = [&](const std::string& tasten) {
        for (char c : tasten) {
            auto k = d->KeyFor(c);
            ASSERT_TRUE(k) << c;
            Klick(d, k->rect.center());
        }
    };
    // Tapping an entry focuses it; the first digit replaces what it held.
    Klick(&d->UpperEdit());
    EXPECT_TRUE(d->UpperEdit().hasFocus());
    EXPECT_EQ(d->CurrentEdit(), &d->UpperEdit());
    tippen("450");
    EXPECT_EQ(d->UpperEdit().text(), "450");
    EXPECT_TRUE(d->UpperEdit().hasFocus());
    Klick(&d->LowerEdit());
    tippen("C2.5.");
    EXPECT_EQ(d->LowerEdit().text(), "2.5");
    Klick(&d->LevelEdit());
    tippen("4\b");
    EXPECT_EQ(d->LevelEdit().text(), "");
    // A level the dialog refuses keeps it open with the reason.
    tippen("-\r");
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->Shown().refusal.isEmpty());
    tippen("C3\r");
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(T().PresetDefs[64].Min, 2.5);
    EXPECT_EQ(T().PresetDefs[64].Max, 450);
    EXPECT_EQ(T().PresetDefs[64].Pass, 3);
    EXPECT_EQ(Beschnitten(T().SollwertBahn1(64).Zustand().UpperLimit), "450");

    // Escape on the dialog changes nothing.
    Klick(&Ansicht(T().SollwertBahn1(64)));
    Klick(&d->UpperEdit());
    tippen("9");
    Klick(d, d->KeyFor(kEscapeCode)->rect.center());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(T().PresetDefs[64].Max, 450);
    Taste(4);
    EXPECT_FALSE(T().GrenzenBearbeiten);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Bildschirm, EveryOperationByKeyboardAlone) {
    const std::string feldName = "Ch1.K1_T_duese<.mK1_duese>";
    u.Var("Ch-1.intern<.passwort>", int16_t{5});
    Zeigen();
    w->setFocus();
    auto fokus = [] { return QApplication::focusWidget(); };
    auto taste = [&](int key) {
        QTest::keyClick(fokus(), static_cast<Qt::Key>(key));
        QApplication::processEvents();
    };

    // Tab visits every usable input in its TabIndex order, and only those.
    std::vector<ControlView*> reihe;
    for (ControlView* v : w->Controls())
        if (v->ControlKind() == ControlView::Kind::Input && v->Model().Zustand().Enabled &&
            v->Model().Zustand().Visible)
            reihe.push_back(v);
    std::stable_sort(reihe.begin(), reihe.end(), [](ControlView* a, ControlView* b) {
        return a->Model().Zustand().TabIndex < b->Model().Zustand().TabIndex;
    });
    ASSERT_GE(reihe.size(), 3u);
    for (ControlView* erwartet : reihe) {
        taste(Qt::Key_Tab);
        ASSERT_EQ(fokus(), erwartet) << erwartet->Model().Bezeichnung();
    }
    // The focus frame is seen on the focused input and on no other.
    ControlView* zweite = reihe[1];
    zweite->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(zweite->Shown().focused);
    const QImage bild = Bild();
    EXPECT_GT(Anzahl(bild, zweite->geometry(), palette::Focus), 4 * zweite->width());
    EXPECT_EQ(Anzahl(bild, reihe[2]->geometry(), palette::Focus), 0);

    // Enter on the input opens the mask for it; the value typed is confirmed with F10.
    const int16_t index = *zweite->Model().Index();
    taste(Qt::Key_Return);
    ASSERT_TRUE(w->Mask()->isVisible());
    EXPECT_EQ(T().Eingabemaske.AktuellesFeld(), &zweite->Model());
    QTest::keyClicks(fokus(), "61");
    taste(Qt::Key_Return);
    EXPECT_FALSE(w->Mask()->isVisible());
    // The operator goes on from the input just edited.
    EXPECT_EQ(fokus(), zweite);
    taste(Qt::Key_F10);
    const std::optional<Variant> feld = u.rt->machine.Get(feldName);
    ASSERT_TRUE(feld);
    if (index >= 60)
        EXPECT_EQ(CDbl(feld->Element(DuesenElement(index))), 61.0);
    else
        EXPECT_EQ(CDbl(*u.rt->machine.Get("Ch1.K1_T_duese<.mK1_dueseabst_" + std::to_string(index) +
                                          ">")),
                  61.0);

    // Space does what a click does; Escape leaves the mask without a change.
    taste(Qt::Key_Tab);
    ControlView* dritte = reihe[2];
    ASSERT_EQ(fokus(), dritte);
    taste(Qt::Key_Space);
    ASSERT_TRUE(w->Mask()->isVisible());
    EXPECT_EQ(T().Eingabemaske.AktuellesFeld(), &dritte->Model());
    QTest::keyClicks(fokus(), "5");
    taste(Qt::Key_Escape);
    EXPECT_FALSE(w->Mask()->isVisible());
    EXPECT_FALSE(T().WerteGeaendert);

    // Limits: F4, Enter on the input, the entries by Tab, which stays inside the dialog.
    taste(Qt::Key_F4);
    ASSERT_TRUE(T().GrenzenBearbeiten);
    ASSERT_EQ(fokus(), dritte);
    taste(Qt::Key_Return);
    LimitsView* d = w->Limits();
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(fokus(), &d->LowerEdit());
    QTest::keyClicks(fokus(), "4");
    taste(Qt::Key_Tab);
    EXPECT_EQ(fokus(), &d->UpperEdit());
    QTest::keyClicks(fokus(), "321");
    taste(Qt::Key_Tab);
    EXPECT_EQ(fokus(), &d->LevelEdit());
    QTest::keyClicks(fokus(), "2");
    taste(Qt::Key_Tab);
    EXPECT_EQ(fokus(), &d->LowerEdit());
    taste(Qt::Key_Backtab);
    EXPECT_EQ(fokus(), &d->LevelEdit());
    taste(Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
    const PresetDef& p = T().PresetDefs[*dritte->Model().Index()];
    EXPECT_EQ(std::make_tuple(p.Min, p.Max, p.Pass), std::make_tuple(4.0, 321.0, int16_t{2}));
    EXPECT_EQ(fokus(), dritte);
    taste(Qt::Key_F4);
    EXPECT_FALSE(T().GrenzenBearbeiten);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Bildschirm, ControlsAreNamedByCaptionAndUnit) {
    Zeigen();
    EXPECT_EQ(Ansicht(T().SollwertBahn1(60)).accessibleName().toStdString(), "1 mm");
    EXPECT_EQ(Ansicht(T().SollwertBahn2(108)).accessibleName().toStdString(), "9 mm");
    EXPECT_EQ(Ansicht(T().SollAbstand(10)).accessibleName().toStdString(),
              "Abstand Lichtschranke – erste Düse mm");
    EXPECT_EQ(Ansicht(T().EinheitBahn1(60)).accessibleName().toStdString(), "mm");
    EXPECT_EQ(w->Limits()->accessibleName().toStdString(), "Grenzwerte");
    EXPECT_EQ(w->Limits()->UpperEdit().accessibleName().toStdString(), "Obere Grenze");
    EXPECT_EQ(w->Limits()->LevelEdit().accessibleName().toStdString(), "Zugriffsstufe");
}

TEST_F(Bildschirm, DialogWordsInTheStationsLanguageAndRightToLeftInArabic) {
    struct Fall {
        const char* sprache;
        bool arabisch;
        const char *titel, *unten, *esc, *min, *ablehnung, *taste11;
    } faelle[] = {
        {"de", false, "Grenzwerte", "Untere Grenze", "Abbruch", "Min ",
         "die untere Grenze 600 liegt über der oberen Grenze 500", "Verwerfen"},
        {"ar", true, "الحدود", "الحد الأدنى", "إلغاء", "الأدنى ",
         "الحد الأدنى 600 أعلى من الحد الأقصى 500", "تجاهل"},
        // A language file without the dialogs' keys: the built-in words, and key 11 falls back
        // to the plain text of 10000.
        {"alt", false, "Limits", "Lower limit", "ESC", "Min ",
         "the lower limit 600 is above the upper limit 500", "Gut"},
    };
    u.Datei("texts/alt.txt", "Standard.10000=Gut\n");
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.sprache);
        u.Laufzeit().texts.SetLanguage(f.sprache);
        u.Var("Ch-1.param_client<.arabisch>", f.arabisch);
        u.Var("Ch-1.intern<.passwort>", int16_t{5});
        Zeigen();

        // The input mask.
        Klick(&Ansicht(T().SollwertBahn1(60)));
        MaskView* m = w->Mask();
        const MaskView::Look maske = m->Shown();
        EXPECT_EQ(maske.lowerCaption.toStdString().rfind(f.min, 0), 0u);
        EXPECT_EQ(m->KeyFor(kEscapeCode)->label.toStdString(), f.esc);
        const QRect ok = m->KeyFor(kEnterCode)->rect, esc = m->KeyFor(kEscapeCode)->rect;
        const QRect clear = m->KeyFor('C')->rect, zurueck = m->KeyFor('\b')->rect;
        EXPECT_EQ(ok.x() < esc.x(), f.arabisch);
        EXPECT_EQ(zurueck.x() < clear.x(), f.arabisch);
        // The digits keep their order either way.
        EXPECT_LT(m->KeyFor('7')->rect.x(), m->KeyFor('9')->rect.x());
        Tastenfeld("\x1b");
        Tastenfeld("9");  // the mask is closed: nothing happens
        Taste(11);

        // The limits dialog.
        Taste(4);
        Klick(&Ansicht(T().SollwertBahn1(60)));
        LimitsView* d = w->Limits();
        ASSERT_TRUE(d->isVisible());
        const LimitsView::Look vor = d->Shown();
        EXPECT_EQ(vor.title.toStdString(), f.titel);
        EXPECT_EQ(vor.lowerCaption.toStdString(), f.unten);
        EXPECT_EQ(vor.escape.toStdString(), f.esc);
        EXPECT_EQ(vor.rightToLeft, f.arabisch);
        EXPECT_EQ(vor.lowerCaptionRect.x() > d->LowerEdit().x(), f.arabisch);
        EXPECT_EQ(vor.okRect.x() < vor.escapeRect.x(), f.arabisch);
        EXPECT_EQ(vor.keypadRect.x() < d->LowerEdit().x(), f.arabisch);
        for (QLineEdit* e : {&d->LowerEdit(), &d->UpperEdit(), &d->LevelEdit()}) {
            EXPECT_TRUE(d->rect().contains(e->geometry()));
            EXPECT_FALSE(e->geometry().intersects(vor.keypadRect));
        }
        d->LowerEdit().selectAll();
        QTest::keyClicks(&d->LowerEdit(), "600");
        d->UpperEdit().selectAll();
        QTest::keyClicks(&d->UpperEdit(), "500");
        QTest::keyClick(&d->UpperEdit(), Qt::Key_Return);
        EXPECT_EQ(d->Shown().refusal.toStdString(), f.ablehnung);
        Klick(d, d->Shown().escapeRect.center());
        EXPECT_FALSE(d->isVisible());
        Taste(4);

        // Keys 10 and 11 while a change waits.
        Klick(&Ansicht(T().SollwertBahn1(61)));
        Tastenfeld("12\r");
        EXPECT_EQ(w->Footer()->Shown(11).text.toStdString(), f.taste11);
        Taste(11);
        w.reset();
    }
}

// The change record on the station: a value written with key 10 is listed for its machine,
// opened by Ctrl+H and by the header's button.
TEST_F(Station, RecentChangesOpenByCtrlHAndByTheHeaderButton) {
    TessaroWidget& panel = Starten();
    QWidget fenster;
    station::OfferChanges(*u.station, panel, fenster);
    T().SollwertBahn1(63).Klicken(1);
    T().Eingabemaske.Tippen("12.5");
    ASSERT_TRUE(T().Eingabemaske.Eingeben());
    T().Fußzeile.Druecken(10);

    auto offen = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("changes") && w->isVisible())
                return static_cast<QDialog*>(w);
        return static_cast<QDialog*>(nullptr);
    };
    fenster.show();
    QTest::keyClick(&fenster, Qt::Key_H, Qt::ControlModifier);
    QDialog* dialog = offen();
    ASSERT_TRUE(dialog);
    auto* tabelle = dialog->findChild<QTableWidget*>(QStringLiteral("changesTable"));
    ASSERT_TRUE(tabelle);
    ASSERT_GE(tabelle->rowCount(), 2);
    // Newest first: the action of key 10, then the nozzle.
    EXPECT_TRUE(tabelle->item(1, 1)->text().contains(QStringLiteral("track 1 nozzle 4")));
    EXPECT_EQ(tabelle->item(1, 2)->text(), QStringLiteral("31"));
    EXPECT_EQ(tabelle->item(1, 3)->text(), QStringLiteral("12.5"));
    EXPECT_EQ(tabelle->horizontalHeaderItem(2)->text(), QStringLiteral("Vorher"));
    dialog->close();
    QApplication::processEvents();

    auto* knopf = w->Header()->findChild<QToolButton*>(QStringLiteral("changesButton"));
    ASSERT_TRUE(knopf);
    EXPECT_EQ(knopf->text(), QStringLiteral("Änderungen"));
    QTest::mouseClick(knopf, Qt::LeftButton);
    ASSERT_TRUE(offen());
    dialog = offen();

    // Asked again while it is open, by either way: that one list comes to the front.
    auto offene = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->objectName() == QStringLiteral("changes") && w->isVisible();
        return n;
    };
    for (const auto& [wie, fragen] :
         {std::pair<const char*, std::function<void()>>{
              "Ctrl+H", [&] { QTest::keyClick(&fenster, Qt::Key_H, Qt::ControlModifier); }},
          {"the button", [&] { QTest::mouseClick(knopf, Qt::LeftButton); }}}) {
        SCOPED_TRACE(wie);
        fenster.activateWindow();
        QApplication::processEvents();
        fragen();
        QApplication::processEvents();
        EXPECT_EQ(offene(), 1);
        EXPECT_EQ(offen(), dialog);
        EXPECT_EQ(QApplication::activeWindow(), dialog);
    }
    dialog->close();
}

// A tap that lands where nothing takes the focus, while the operator types an upper limit,
// leaves the keys with the upper limit: the digits that follow neither go into the lower limit
// nor replace what was typed.
TEST_F(Station, AStrayTapBesideTheLimitsDialogLeavesTheKeysWithTheEntryBeingTyped) {
    struct Fall {
        const char* name;
        std::function<void()> tippen;
    };
    const std::vector<Fall> faelle{
        {"the empty panel",
         [&] {
             const QPoint leer(1000, 700);
             ASSERT_EQ(w->Surface()->childAt(leer), nullptr);
             Klick(w->Surface(), leer);
         }},
        {"the header", [&] { Klick(w->Header(), QPoint(4, w->Header()->height() / 2)); }},
        {"the dialog's title",
         [&] { Klick(w->Limits(), w->Limits()->Shown().titleRect.center()); }},
        {"the header's list of changes, closed again",
         [&] {
             auto* knopf = w->Header()->findChild<QToolButton*>(QStringLiteral("changesButton"));
             ASSERT_TRUE(knopf);
             Klick(knopf);
             QDialog* liste = w->findChild<QDialog*>(QStringLiteral("changes"));
             ASSERT_TRUE(liste && liste->isVisible());
             liste->close();
             // The window manager gives the panel's window back its activation.
             w->activateWindow();
             QApplication::processEvents();
         }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        u.Var("Ch-1.intern<.passwort>", int16_t{5});
        Starten(1280);
        // The whole panel, though the offscreen screen is smaller.
        w->resize(w->sizeHint());
        QApplication::processEvents();
        ASSERT_EQ(w->size(), QSize(1280, 1024));
        station::OfferChanges(*u.station, *w, *w);
        w->activateWindow();
        Taste(4);
        Klick(&Ansicht(T().SollwertBahn1(64)));
        LimitsView* d = w->Limits();
        ASSERT_TRUE(d->isVisible());
        const double unten = T().PresetDefs[64].Min;
        auto tippen = [&](const std::string& tasten) {
            for (char c : tasten) Klick(d, d->KeyFor(c)->rect.center());
        };
        Klick(&d->UpperEdit());
        tippen("35");
        f.tippen();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->CurrentEdit(), &d->UpperEdit());
        EXPECT_EQ(QApplication::focusWidget(), &d->UpperEdit());
        tippen("0");
        // And by keyboard, where the focus is.
        QTest::keyClicks(QApplication::focusWidget(), "1");
        EXPECT_EQ(d->UpperEdit().text(), QStringLiteral("3501"));
        tippen("\b\r");
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(T().PresetDefs[64].Max, 350);
        EXPECT_EQ(T().PresetDefs[64].Min, unten);
        w.reset();
    }
}

// A dialog closed by touch hands the keys to the value it edited, as a keyboard close does:
// Tab goes on from there among the values and typing reaches no hidden entry of a dialog. The
// value shows its focus frame only once a key is pressed, so a finger leaves none behind.
TEST_F(Bildschirm, ADialogClosedByTouchLeavesTheKeysOnTheValueItEdited) {
    struct Fall {
        const char* name;
        bool grenzen;
        std::string tasten;  // on the dialog's keypad, ending with enter or escape
    };
    const Fall faelle[] = {
        {"limits dialog, OK", true, "500\r"},
        {"limits dialog, ESC", true, "9\x1b"},
        {"input mask, OK", false, "5\r"},
        {"input mask, ESC", false, "9\x1b"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        u.Var("Ch-1.intern<.passwort>", int16_t{5});
        Zeigen(800, false, true);
        auto fokus = [] { return QApplication::focusWidget(); };
        ASSERT_EQ(fokus(), w.get());
        ControlView& wert = Ansicht(T().SollwertBahn1(64));
        LimitsView* d = w->Limits();
        if (f.grenzen) {
            Taste(4);
            Klick(&wert);
            ASSERT_TRUE(d->isVisible());
            Klick(&d->UpperEdit());
            for (char c : f.tasten.substr(0, f.tasten.size() - 1))
                Klick(d, d->KeyFor(c)->rect.center());
            QTest::mouseClick(d, Qt::LeftButton, Qt::NoModifier,
                              d->KeyFor(f.tasten.back())->rect.center());
            EXPECT_FALSE(d->isVisible());
        } else {
            Klick(&wert);
            ASSERT_TRUE(w->Mask()->isVisible());
            Tastenfeld(f.tasten.substr(0, f.tasten.size() - 1));
            QTest::mouseClick(w->Mask(), Qt::LeftButton, Qt::NoModifier,
                              w->Mask()->KeyFor(f.tasten.back())->rect.center());
            EXPECT_FALSE(w->Mask()->isVisible());
        }
        // Even before the focus is handed back, it has left the hidden dialog.
        ASSERT_NE(fokus(), nullptr);
        EXPECT_TRUE(fokus()->isVisible()) << fokus()->objectName().toStdString();
        QApplication::processEvents();
        ASSERT_EQ(fokus(), &wert);
        EXPECT_FALSE(wert.Shown().focused);
        const std::string unten = T().IniEingabe.Daten().EingabeMin;

        // Digits typed now go into no dialog, and the frame shows where the keys are.
        QTest::keyClicks(fokus(), "77");
        QApplication::processEvents();
        EXPECT_EQ(T().IniEingabe.Daten().EingabeMin, unten);
        EXPECT_FALSE(T().IniEingabe.Daten().Offen);
        EXPECT_FALSE(T().Eingabemaske.IstOffen());
        EXPECT_TRUE(wert.Shown().focused);

        // Tab visits the values that follow, never an entry of a closed dialog.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(fokus(), Qt::Key_Tab);
            QApplication::processEvents();
            auto* naechste = dynamic_cast<ControlView*>(fokus());
            ASSERT_NE(naechste, nullptr) << i;
            EXPECT_EQ(naechste->ControlKind(), ControlView::Kind::Input);
            EXPECT_TRUE(naechste->isVisible());
            EXPECT_NE(naechste, &wert);
            EXPECT_TRUE(naechste->Shown().focused);
        }
        // Enter on the value reached opens the dialog for it; Escape gives the keys back there.
        ControlView* ziel = static_cast<ControlView*>(fokus());
        QTest::keyClick(fokus(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(f.grenzen ? T().IniEingabe.Daten().Feld : T().Eingabemaske.AktuellesFeld(),
                  &ziel->Model());
        QTest::keyClick(fokus(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(T().IniEingabe.Daten().Offen || T().Eingabemaske.IstOffen());
        EXPECT_EQ(fokus(), ziel);
        EXPECT_TRUE(ziel->Shown().focused);
        if (f.grenzen) Taste(4);
        Taste(11);
        w.reset();
    }
}

// In a right-to-left language the station's own texts read from the right as the panel's do:
// the status line begins at its right end, and the list of recent reports, the container's
// message box and the box of a panel too large for the screen are laid out from the right.
TEST_F(Station, InARightToLeftLanguageTheStatusLineTheListAndTheBoxesReadFromTheRight) {
    struct Fall {
        const char* sprache;
        bool arabisch;
    };
    for (const Fall& f : {Fall{"de", false}, Fall{"ar", true}}) {
        SCOPED_TRACE(f.sprache);
        const Qt::LayoutDirection richtung = f.arabisch ? Qt::RightToLeft : Qt::LeftToRight;
        u.Laufzeit().texts.SetLanguage(f.sprache);
        u.Var("Ch-1.param_client<.arabisch>", f.arabisch);
        u.Laufzeit().services.permission = 0;  // a click on a value is refused in a box
        Starten(1280);
        w->resize(w->sizeHint());
        QApplication::processEvents();

        // A short line: where its ink lies tells where it begins.
        w->Notice(QStringLiteral("x"), kSeit);
        QApplication::processEvents();
        ASSERT_TRUE(w->Status()->isVisible());
        const QImage zeile = w->Status()->grab().toImage();
        int links = zeile.width(), rechts = -1;
        for (int y = 0; y < zeile.height(); ++y)
            for (int x = 0; x < zeile.width(); ++x)
                if (zeile.pixelColor(x, y).rgb() != palette::Band.rgb()) {
                    links = std::min(links, x);
                    rechts = std::max(rechts, x);
                }
        ASSERT_GE(rechts, links);
        if (f.arabisch) {
            EXPECT_GE(rechts, zeile.width() - 10);
            EXPECT_GT(links, zeile.width() / 4);
        } else {
            EXPECT_LE(links, 9);
            EXPECT_LT(rechts, zeile.width() * 3 / 4);
        }

        w->Status()->recent = [] {
            return std::vector<std::string>{"2026-12-23 09:30:55\t68\tDevice unavailable: '<x>'"};
        };
        Klick(w->Status());
        ASSERT_TRUE(w->Status()->RecentList());
        EXPECT_EQ(w->Status()->RecentList()->layoutDirection(), richtung);
        // Its lines read left to right, as they were written, also when the list is mirrored.
        auto* zeilen = w->Status()->RecentList()->findChild<QListWidget*>(QStringLiteral("Lines"));
        ASSERT_TRUE(zeilen && zeilen->count() > 0);
        EXPECT_EQ(zeilen->item(0)->text().startsWith(QChar(0x2066)), f.arabisch);
        w->Status()->RecentList()->close();

        // The container's box.
        w->Container().modalMessageBoxes = true;
        std::optional<Qt::LayoutDirection> box;
        QTimer::singleShot(0, [&] {
            auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(b, nullptr);
            box = b->layoutDirection();
            b->accept();
        });
        Klick(&Ansicht(T().SollwertBahn1(60)));
        EXPECT_EQ(box, richtung);

        // The box of a panel larger than the screen (1280 on the offscreen 800).
        station::WatchStation(*u.station, *w, true);
        QApplication::processEvents();
        auto* zuGross = w->findChild<QMessageBox*>(QStringLiteral("TooLarge"));
        ASSERT_NE(zuGross, nullptr);
        EXPECT_EQ(zuGross->layoutDirection(), richtung);
        zuGross->close();
        w.reset();
    }
}

// The header says the link is back when the machine answers a read again: writes that get
// through while its values still cannot be read (key 10 sends an edit and the track layout)
// leave it red, with the values "?", and the probe goes on until they read, which brings them
// back.
TEST_F(Station, AWriteThatGetsThroughWhileTheValuesCannotBeReadLeavesTheLinkLost) {
    u.Laufzeit().clock.Set(kSeit);
    for (const char* name : {"Ch1.K1_T_duese<.mK1_duese>", "Ch1.K1_T_duese<.mK1_dueseabst_10>",
                             "Ch1.K1_T_duese<.mK1_dueseabst_11>"})
        u.Laufzeit().faults.FailRead(name, FehlerNr::GeraetNichtVerfuegbar);
    Starten();
    ASSERT_TRUE(w->LinkLost());
    Klick(w->ViewOf(T().SollwertBahn1(63)));
    Tastenfeld("77\r");
    ASSERT_TRUE(T().WerteGeaendert);
    u.geschrieben.clear();
    Taste(10);
    ASSERT_FALSE(u.geschrieben.empty());
    QApplication::processEvents();
    EXPECT_TRUE(w->LinkLost());
    EXPECT_EQ(w->Header()->Shown().link,
              QStringLiteral("Keine Verbindung zur Steuerung seit 09:30:55"));
    EXPECT_EQ(Ansicht(T().SollwertBahn1(62)).Shown().text, QStringLiteral("?"));
    EXPECT_TRUE(w->ProbeTimer().isActive());

    w->Probe();
    EXPECT_TRUE(w->LinkLost());
    u.Laufzeit().faults.Clear();
    w->Probe();
    QApplication::processEvents();
    EXPECT_FALSE(w->LinkLost());
    EXPECT_TRUE(w->Header()->Shown().link.isEmpty());
    EXPECT_EQ(Ansicht(T().SollwertBahn1(62)).Shown().text, QStringLiteral("23.5"));
    EXPECT_FALSE(Ansicht(T().SollAbstand(10)).Shown().unknown);
}
