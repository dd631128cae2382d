/*
 * Builds a real folder of tiny silent WAV files for each test, registers them with a scripted
 * engine and drives a live panel over them through its widgets. The panel works in the background,
 * so the helpers that set a folder or hand over a list end in WaitIdle, and their results can be
 * read right after they return. The engine and the list belong to the fixture and are handed to
 * the panel by address, so they have to outlive it.
 */
#include "PanelFixture.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

void WriteSilentWav(const QString& fileName, double seconds) {
    const quint32 rate = 8000;
    // The sample count is cut to a whole number before it is doubled to bytes, which keeps the
    // 2-byte samples complete: 0.05 s gives 400 samples and 800 bytes.
    const quint32 dataBytes = static_cast<quint32>(seconds * rate) * 2;
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav += "RIFF";
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, so 800 data
    // bytes give 836.
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2); // bytes per second
    u16(2);        // block align
    u16(16);       // bits per sample
    wav += "data";
    u32(dataBytes);
    wav.append(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
    ASSERT_TRUE(TestSupport::WriteAll(fileName, wav)) << fileName.toStdString();
}

void PanelFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    root = QDir(dir.path()).absolutePath() + u'/';
    const struct {
        const char* Name;
        double Length;
    } audio[] = {{"A.mp3", 30.0},
                 {"b.wav", 65.4},
                 {"c.WAV", 10.0},
                 {".hidden.wav", 5.0},
                 {"Sub/inner.wav", 20.0}};
    for (const auto& a : audio) {
        const QString path = root + QString::fromLatin1(a.Name);
        // The file on disk holds 0.05 s whatever the table says; the length in the table is what
        // the engine is told.
        WriteSilentWav(path, 0.05);
        engine.AddFile(path, a.Length);
    }
    ASSERT_TRUE(TestSupport::WriteAll(root + QStringLiteral("notes.txt"), "not audio"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("alpha")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral(".secret")));

    panel = std::make_unique<TCartListEditor>();
    panel->show();
    panel->SetEngine(&engine);
    // Connected last, so that changed does not count calls made while the panel is being set up.
    panel->OnChanged = [this](TCartListEditor*) {
        ++changed;
    };
}

void PanelFixture::TearDown() {
    // TearDown also runs when an assertion ended SetUp early, and then there may be no panel yet.
    if (panel)
        WaitIdle();
    panel.reset();
}

void PanelFixture::WaitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->Busy(); }, 10000))
        << "the panel's background work did not finish";
    // Delivers what the last piece of work may have posted as it finished. A failed assertion
    // above ends just this function; the calling helper carries on.
    QCoreApplication::processEvents();
}

void PanelFixture::ShowFolder(const QString& folder) {
    panel->SetFolder(folder);
    WaitIdle();
}

void PanelFixture::Click(const char* name) {
    // A disabled button ignores mouse clicks, so an outdated state would turn the click into
    // nothing.
    panel->UpdateControls();
    QTest::mouseClick(Button(name), Qt::LeftButton);
}

QStringList PanelFixture::BrowserRows() const {
    QStringList rows;
    for (int i = 0; i < Browser()->topLevelItemCount(); ++i)
        rows << Browser()->topLevelItem(i)->text(0);
    return rows;
}

QStringList PanelFixture::CartRows(int column) const {
    QStringList rows;
    for (int i = 0; i < CartView()->topLevelItemCount(); ++i)
        rows << CartView()->topLevelItem(i)->text(column);
    return rows;
}

void PanelFixture::SelectBrowserRows(const QStringList& texts) {
    QTreeWidget* view = Browser();
    view->clearSelection();
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        if (!texts.contains(view->topLevelItem(i)->text(0)))
            continue;
        // If no text matches, the selection ends up empty, but the current row stays where it was.
        if (view->selectedItems().isEmpty())
            SelectRow(view, i); // the first one is also the current row
        else
            view->topLevelItem(i)->setSelected(true);
    }
}

void PanelFixture::SelectRow(QTreeWidget* view, int row) {
    view->setCurrentItem(view->topLevelItem(row), 0,
                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QStringList PanelFixture::ListFiles() const {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Item(i)->FileName.mid(root.size());
    return names;
}

void PanelFixture::FillList(std::initializer_list<const char*> names) {
    for (const char* name : names)
        list.Add(root + QString::fromLatin1(name));
    panel->SetCartList(&list);
    WaitIdle();
}

bool PanelFixture::Press(int key, Qt::KeyboardModifiers shift) {
    int code = key;
    const bool used = panel->HandleShortcut(code, shift);
    // The call works on a copy, so key still holds the value to compare with: an unused key must
    // come back unchanged.
    EXPECT_EQ(code, used ? 0 : key);
    return used;
}
