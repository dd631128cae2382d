#pragma once

#include <QDialog>
#include <QString>

#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class TAudioEngine;
class TTremlowSettings;

// What the Browse button of a path row picks.
enum TBrowseKind : int32_t { bkFolder = 0, bkProgram = 1, bkLayoutFile = 2, bkPlaylistFile = 3 };

// Centres a top-level widget over the main window's outer rectangle (ApplicationMainWindow), or
// over the primary screen's work area when there is no main window (or it is the widget itself).
// With keepInWorkArea the widget is then moved back inside the work area where it sticks out.
void CentreOnMainForm(QWidget* window, bool keepInWorkArea);

// The base of the console's settings dialogs: a fixed-width window of titled sections
// stacked from top to bottom, rows of check boxes, labels and path fields with Browse
// buttons, a right-aligned OK/Cancel pair, a height that follows the content, and a
// place centred over the main window.
//
// Sizes are the 96-dpi pixels of the design, used as Qt's logical pixels: Qt scales them
// to the screen itself.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    // The row sections of the dialog; each holds the controls of its rows.
    class TSection;

    // The edit box of every path row, in creation order, and the kind of each.
    std::vector<QLineEdit*> PathEdits;
    std::vector<TBrowseKind> PathKinds;
    // Their Browse buttons, parallel to PathEdits.
    std::vector<QPushButton*> BrowseButtons;
    // The panel that holds OK and Cancel.
    QWidget* ButtonPanel = nullptr;
    // The pages, when the dialog has them.
    QTabWidget* Pages = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // Runs the close check first when the dialog is closed with OK; a failed check keeps
    // it open. Cancel, Escape and the close box are never checked.
    void done(int result) override;

protected:
    explicit TSettingsForm(QWidget* owner);

    // The empty window: UI font, caption, fixed width, not resizable.
    void CreateDialog(const QString& caption, int32_t width);
    // Puts the sections that follow on a page of their own, behind a tab with caption;
    // the first call turns the dialog into pages.
    void AddPage(const QString& caption);
    // A titled section docked below the previous one (on the current page, if any).
    TSection* AddSection(const QString& caption);
    // A check box at the left of the row at y; y moves on by one check box row.
    QCheckBox* AddCheckBox(TSection* section, const QString& caption, int32_t& y);
    QLabel* AddLabel(TSection* section, const QString& caption, int32_t x, int32_t y);
    // A line of grey explanatory text; y moves on by one note row.
    QLabel* AddNote(TSection* section, const QString& caption, int32_t& y);
    // Label, edit box and Browse button; the edit is appended to PathEdits.
    QLineEdit* AddPathRow(TSection* section, const QString& caption, int32_t& y, TBrowseKind kind);
    // The OK/Cancel panel, docked below every section.
    void AddButtons();
    // Trims the edit's text and writes it back. Empty passes; a path that names no file
    // passes only when the operator keeps it anyway (the focus goes to the edit if not).
    bool CheckFileSetting(QLineEdit* edit, const QString& what);

    // The window width given to CreateDialog.
    int32_t DialogWidth() const { return mWidth; }
    // The check run before closing with OK; true lets the dialog close.
    virtual bool CloseCheck() { return true; }

    void showEvent(QShowEvent* event) override;

private:
    void Browse(int32_t index);
    void PlaceOnScreen();

    // The ordering key of the next docked widget; docked widgets stack in key order.
    int32_t NextTop = 0;
    int32_t mWidth = 0;
    QVBoxLayout* mLayout = nullptr;
    QVBoxLayout* mSectionLayout = nullptr; // where AddSection docks: mLayout or a page
    std::vector<QVBoxLayout*> mPageLayouts;
};

// The console's general options: playback, display, folders and programs, cart
// descriptions and logging.
class TPreferencesForm : public TSettingsForm {
    Q_OBJECT
public:
    explicit TPreferencesForm(QWidget* owner = nullptr);

    // The output devices the drop-downs offer after "System default"; set before LoadFrom.
    // A saved device that is not among them stays in its list, marked "(not present)".
    QStringList OutputDevices;
    // What a Test button does with the device chosen beside it (empty: System default).
    std::function<void(const QString& device)> OnTestDevice;

    // The controls from the settings, and back.
    void LoadFrom(const TTremlowSettings& settings);
    void StoreTo(TTremlowSettings& settings) const;

    QCheckBox* StartWithSelectedBox = nullptr;
    QCheckBox* ContinuousBox = nullptr;
    QCheckBox* GaplessBox = nullptr;
    QCheckBox* ShowPathsBox = nullptr;
    QCheckBox* RememberSizeBox = nullptr;
    QSpinBox* EndWarningEdit = nullptr; // seconds, 0 = off
    QCheckBox* LevelFilesBox = nullptr;
    QSpinBox* LevelTargetEdit = nullptr;    // LUFS
    QSpinBox* LevelGainLimitEdit = nullptr; // dB
    QLabel* LevelUnitLabel = nullptr;
    QLabel* GainLimitLabel = nullptr;
    QLabel* GainUnitLabel = nullptr;
    QCheckBox* RememberAudioFolderBox = nullptr;
    QCheckBox* RememberRotaplayFolderBox = nullptr;
    QLineEdit* RotaplayFolderEdit = nullptr;
    std::array<QLineEdit*, 4> DescriptionEdits{};
    QCheckBox* LogPlaysBox = nullptr;
    QCheckBox* ErrorLogBox = nullptr;
    QLineEdit* LogFolderEdit = nullptr;
    QLineEdit* LogViewerEdit = nullptr;
    QLineEdit* EditorEdit = nullptr;
    QComboBox* AirOutputBox = nullptr; // item data: the device name, "" for System default
    QComboBox* CueOutputBox = nullptr;
    QPushButton* TestAirButton = nullptr;
    QPushButton* TestCueButton = nullptr;

    // Enables the target and the gain limit while levelling is on.
    void UpdateLevelEnabled();
    // The "Stream" page.
    QCheckBox* StreamOnBox = nullptr;
    QLineEdit* StreamHostEdit = nullptr;
    QSpinBox* StreamPortEdit = nullptr;
    QLineEdit* StreamMountEdit = nullptr;
    QLineEdit* StreamUserEdit = nullptr;
    QLineEdit* StreamPasswordEdit = nullptr;
    QComboBox* StreamFormatBox = nullptr;
    QSpinBox* StreamBitrateEdit = nullptr;
    QLineEdit* StreamStatusEdit = nullptr; // read only: what the stream does now
    QLineEdit* StationNameEdit = nullptr;
    QLineEdit* StationDescriptionEdit = nullptr;
    QLineEdit* StationGenreEdit = nullptr;
    QLineEdit* StationUrlEdit = nullptr;

    // The "Remote" page; the key hash to keep (a new key's, once made).
    QCheckBox* RemoteOnBox = nullptr;
    QLineEdit* RemoteAddressEdit = nullptr;
    QSpinBox* RemotePortEdit = nullptr;
    QCheckBox* RemotePublicBox = nullptr;
    QLineEdit* RemoteKeyEdit = nullptr;
    QPushButton* RemoteNewKeyButton = nullptr;
    QString RemoteKeyHash;
    // Makes a new key: shown in the key's field, its hash kept on OK.
    void MakeRemoteKey();
    // The watch of the air output.
    QSpinBox* SilenceLevelEdit = nullptr; // dBFS
    QSpinBox* SilenceTimeEdit = nullptr;  // seconds, 0 = off
    QLineEdit* AlarmCommandEdit = nullptr;
    QLineEdit* FallbackEdit = nullptr;

    // Shows the stream's status on the page ("Streaming to ...").
    void ShowStreamStatus(const QString& status);

protected:
    bool CloseCheck() override;

private:
    static void FillOutputBox(QComboBox* box, const QStringList& devices, const QString& saved);
};

// Lets the operator change the general options. True when closed with OK, the values
// then copied into settings; false leaves settings untouched. Saving is the caller's.
// With an engine, the output drop-downs list its devices and the Test buttons play its
// test tone (a failure is shown in a box). prepare, when given, runs on the dialog before
// it is shown (to show the stream's status and follow it while the dialog is open).
bool EditPreferences(TTremlowSettings& settings, TAudioEngine* engine = nullptr,
                     const std::function<void(TPreferencesForm&)>& prepare = {});

// The autosave and AutoResume settings.
class TAutoRecoverForm : public TSettingsForm {
    Q_OBJECT
public:
    explicit TAutoRecoverForm(QWidget* owner = nullptr);

    // Enables the controls that matter for the two check boxes' states.
    void UpdateEnabled();

    void LoadFrom(const TTremlowSettings& settings);
    void StoreTo(TTremlowSettings& settings) const;

    QCheckBox* AutoResumeBox = nullptr;
    QCheckBox* AlwaysLastBox = nullptr;
    QSpinBox* SaveIntervalEdit = nullptr;
    QSpinBox* IgnoreTimeEdit = nullptr;
    QLabel* SaveEveryLabel = nullptr;
    QLabel* SecondsLabel = nullptr;
    QLabel* LessThanLabel = nullptr;
    QLabel* MinutesLabel = nullptr;
    QGroupBox* DownTooLongGroup = nullptr;
    QButtonGroup* DownTooLongChoice = nullptr; // the ids are the TDownTooLong ordinals
    QLineEdit* AutoSaveFileEdit = nullptr;

protected:
    bool CloseCheck() override;
};

// Lets the operator change the autosave and AutoResume settings. True when closed with
// OK, the values then copied into settings; false leaves settings untouched.
bool EditAutoRecover(TTremlowSettings& settings);

// The folder part of a path: without the file name and without a trailing separator,
// except that a root folder keeps its separator. Empty for a bare file name.
QString FolderPartOf(const QString& path);
