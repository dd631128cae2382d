#pragma once

#include <QDialog>
#include <QString>

class TAudioEngine;

// The About box: the program's logo, name, version and purpose, the credits, the audio
// engine in use, where the program keeps its files, and the Help button.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    // Builds the whole box; engine may be null (audio did not start). extraInfo may hold
    // several lines separated by CR LF.
    TAboutForm(const QString& programName, const QString& version, const QString& tagline,
               TAudioEngine* engine, const QString& extraInfo, const QString& helpFile);

    // The help file the box's Help button opens.
    QString HelpFile;
};

// Builds the About box, shows it modally centred on the main window and destroys it.
void ShowAbout(const QString& programName, const QString& version, const QString& tagline,
               TAudioEngine* engine, const QString& extraInfo, const QString& helpFile);

// Opens a help file of the program's folder with the system's default handler, or, when
// that handler refuses or fails, in the program's own help window; a missing file is
// reported in a warning box.
void OpenHelpFile(const QString& fileName);

// n pixels at 96 dots per inch, on a screen of dpi dots per inch.
int ScaleForDpi(int n, int dpi);
// How far the About box's title column moves down after a line of points size.
int AboutLineAdvance(int dpi, int points);
