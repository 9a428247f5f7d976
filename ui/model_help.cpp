/*
 * Supplies the program's two information windows, a lasting help page and a short modal box, from
 * rich text held in the source. The help text is a fixed literal handed to a text browser, while
 * the box's text is filled in with version strings on each call. The help window outlives the call
 * that opens it and is found again through a static guarded pointer; the box lives on the stack
 * and blocks its caller.
 */
#include "ui/model_help.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include "app/command_line.h"
#include "ui/screen_fit.h"

namespace {

const char* const kModelHelp = R"(
<h2>The Model</h2>
<p>rtsim simulates reaction times under a stochastic work/rest inhibition
model. Each press of <b>Start Reaction Time</b> simulates one reaction.</p>

<h3>The process</h3>
<p>A reaction alternates work steps and rest steps. A work step lasts a random,
exponentially distributed time with rate c1 (mean 1/c1); during it the
inhibition rises at slope a1. A rest step lowers the inhibition at slope a0
until it has fallen to a random fraction U<sup>a0/c0</sup> of its level, U
being uniform between 0 and 1. The reaction completes at the moment the
accumulated work time reaches A; the time elapsed then is the reaction
time.</p>
<p>Consecutive presses form a series: the inhibition at completion and the
work that ran past A carry over into the next reaction. <b>Begin new RT
series</b> starts the numbering at 1 again, and the next reaction starts from
the inhibition y0.</p>

<h3>The six parameters</h3>
<table border="1" cellspacing="0" cellpadding="4">
<tr><th>Parameter</th><th>What it does</th><th>Rule</th><th>Default</th></tr>
<tr><td>A</td><td>the accumulated work time at which a reaction completes</td><td>greater than 0</td><td>5</td></tr>
<tr><td>a1</td><td>the slope at which inhibition rises during a work step</td><td>greater than 0</td><td>1</td></tr>
<tr><td>a0</td><td>the slope at which inhibition falls during a rest step</td><td>greater than 0</td><td>1</td></tr>
<tr><td>c1</td><td>the rate of the exponentially distributed work-step durations</td><td>greater than 0</td><td>0.5</td></tr>
<tr><td>c0</td><td>with a0, sets the exponent a0/c0 of the random fraction of inhibition that survives a rest</td><td>greater than 0</td><td>0.5</td></tr>
<tr><td>y0</td><td>the inhibition at the start of the first reaction of a series</td><td>0 or greater</td><td>5</td></tr>
</table>

<h3>What the model predicts</h3>
<p>With g = c0/a0 + 1, r = c1/g and q = e<sup>&minus;r&middot;A</sup>:</p>
<ul>
<li><b>MeanRT</b> = (a1/a0)&middot;A + A, the mean reaction time once a series has settled.</li>
<li><b>MeanPlusSD</b> = MeanRT + &radic;( 2 &middot; (1 &minus; q) &middot; h / a0<sup>2</sup> ),
with h = (a1/c1)<sup>2</sup> &middot; g: the mean plus one standard deviation of the
reaction time, the <span style="color:#008000">green line</span>.</li>
<li><b>ExpectedRT(N)</b> = q<sup>N&minus;1</sup> &middot; (1 &minus; q) &middot; (y0 &minus; (a1/c1)&middot;g) / a0
+ (a1/a0 + 1)&middot;A, the expected reaction time of the N-th reaction of a series,
the <span style="color:#ff0000">red line</span> (&ldquo;mean&rdquo;). It starts at
MeanRT + (1 &minus; q)&middot;(y0 &minus; (a1/c1)&middot;g)/a0 and approaches MeanRT as N grows.</li>
</ul>
<p>The time axes span 0 to twice MeanRT. With the defaults, MeanRT is 10,
MeanPlusSD about 13.120 and ExpectedRT(1) about 11.622.</p>

<h3>The charts</h3>
<p>The <b>Reaction Time Plot</b> shows the reaction times of the current series
(blue, light yellow circles) against their reaction numbers, beside
ExpectedRT(N) and MeanPlusSD. The <b>Inhibition Plot</b> shows the inhibition
path of the last reaction; the yellow triangle on its time axis marks the
reaction time. Drag a rectangle with the left mouse button from top left to
bottom right to zoom; a left drag in any other direction undoes the zoom; a
right drag scrolls.</p>

<h3>Many series</h3>
<p><b>Simulation &gt; Run Many Series&hellip;</b> (Ctrl+M) runs thousands of
series with the parameters of the boxes in the background and shows, live, how
the simulated mean of each reaction number closes in on ExpectedRT(N), the
distribution of the reaction times of one reaction number, and the summary
table of <code>rtsim-batch</code> for the same seed.</p>

<h3>Fitting the model to data</h3>
<p><b>File &gt; Open Reaction Times&hellip;</b> (Ctrl+O) or <b>Simulation &gt;
Fit to Data&hellip;</b> opens observed reaction times (CSV with a column
<code>rt</code>, and optionally <code>participant</code>, <code>series</code>
and <code>reaction</code>, as <code>rtsim-fit</code> reads them) in a window
of their own, with the mean per reaction number and the histogram. <b>Fit</b>
estimates the parameters in the background; <b>Cancel</b> stops at once.
Scaling a1, a0, c0 and y0 together changes no reaction time, so one of them
is held fixed (a0 = 1 unless you choose otherwise). The table gives each
estimate with its bootstrap standard error and 95 % interval, and J, df and p
test whether the model fits; quantities the data barely determine are marked
weak. After a fit the charts show ExpectedRT(N) (red), MeanPlusSD (green), the
fitted model's distribution and its quantiles against the observed ones.
<b>Use in Main Window</b> (Alt+U) puts the six estimates into the boxes, so
that Start Reaction Time runs the fitted model. The same data, seed and
options give exactly the numbers of <code>rtsim-fit</code>.</p>

<h3>Repeating a run</h3>
<p><b>Simulation &gt; Seed&hellip;</b> shows the seed of the random draws and
takes a new one. <code>rtsim --seed N</code> starts with seed N, and its first
series is exactly series 1 of <code>rtsim-batch --seed N</code> with the same
parameters.</p>
)";

}  // namespace

QString modelHelpHtml() { return QString::fromUtf8(kModelHelp); }

// QT_VERSION_STR is fixed when the program is built, whereas qVersion() asks the library loaded at
// run time, so the two Qt numbers can differ. The four-argument arg() replaces all markers in one
// pass, in the order of its arguments.
QString aboutHtml() {
  return QStringLiteral(
             "<h3>rtsim %1</h3>"
             "<p>Simulates reaction times under a stochastic work/rest inhibition model and plots them.</p>"
             "<p>Built with Qt %2, running with Qt %3, and QCustomPlot %4.</p>"
             "<p>rtsim is free software under the GNU General Public License, version 3 or later. "
             "It comes with no warranty.</p>")
      .arg(programVersion(), QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
           QStringLiteral(QCUSTOMPLOT_VERSION_STR));
}

// `parent` counts only when the dialog is built; while that dialog exists, a call with another
// parent still shows the first one.
void showModelHelp(QWidget* parent) {
  static QPointer<QDialog> window;
  if (!window) {
    window = new QDialog(parent);
    window->setObjectName("ModelHelp");
    window->setWindowTitle("The Model");
    // Closing destroys the dialog, which resets `window` to null, so the next call builds a new
    // one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new QTextBrowser(window);
    page->setObjectName("ModelHelpPage");
    page->setHtml(modelHelpHtml());
    // Keeps the browser from loading a clicked link in place of the page.
    page->setOpenLinks(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    buttons->button(QDialogButtonBox::Close)->setText("&Close");
    // A Close button has the reject role, so its click arrives as rejected().
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(page);
    layout->addWidget(buttons);
    // The size is a wish: an available area of 600 x 500 leaves 584 x 460 after the frame
    // allowance, and the dialog gets that. Done only on creation, so a size the user chose
    // survives later calls.
    fitToScreen(window, QSize(640, 600));
  }
  // show() changes nothing on a dialog already visible; the next two calls bring it forward.
  window->show();
  window->raise();
  window->activateWindow();
}

// As QMessageBox::about, with an OK button that has a mnemonic like every
// other button of the program.
void showAbout(QWidget* parent) {
  QMessageBox box(parent);
  box.setWindowTitle("About rtsim");
  box.setText(aboutHtml());
  // Without an icon the box keeps just its text.
  if (const QIcon icon = box.windowIcon(); !icon.isNull())
    box.setIconPixmap(icon.pixmap(box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box)));
  // Lets Escape dismiss the box as OK does.
  box.setEscapeButton(box.addButton("&OK", QMessageBox::AcceptRole));
  box.exec();
}
