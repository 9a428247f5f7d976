// Run Many Series: saving the summary table and every reaction time, and
// exporting the charts.
#include "ui/many_series_window.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <qcustomplot.h>

#include <atomic>
#include <optional>

#include "app/batch_job.h"
#include "engine/batch_output.h"
#include "engine/batch_run.h"
#include "ui/atomic_save.h"
#include "ui/chart_export.h"

// The suffix of the chosen name alone picks the format: .csv in upper or lower case writes every
// reaction time, and any other suffix, or none, writes the summary table. An empty path means
// nothing was chosen.
void ManySeriesWindow::chooseSaveFile() {
  QString filter;
  const QString path = files_.chooseSaveFile(this, "Save", "many-series",
                                             {"Summary table (*.txt)", "Reaction times (*.csv)"}, nullptr, &filter);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().compare("csv", Qt::CaseInsensitive) == 0) {
    saveReactionTimes(path);
  } else {
    saveSummary(path);
  }
}

void ManySeriesWindow::chooseExportFile() {
  const QString path = files_.chooseSaveFile(this, "Export Chart", "many-series",
                                             {"PNG image (*.png)", "PDF document (*.pdf)", "SVG drawing (*.svg)"});
  if (!path.isEmpty()) exportCharts(path);
}

bool ManySeriesWindow::saveSummary(const QString& path) {
  if (!run_) return false;
  try {
    saveAtomically(path, QByteArray::fromStdString(run_->summary()));
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

// Needs a run whose end has been shown, and returns true only once the file is committed. The
// header is written first, so a path that cannot be written is reported before any series is
// computed.
bool ManySeriesWindow::saveReactionTimes(const QString& path) {
  if (!run_ || isRunning()) return false;
  std::optional<AtomicSave> file;
  try {
    file.emplace(path);
    file->write(formatHeader(BatchFormat::Csv, false));
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }

  BatchSetup setup = run_->setup();
  // A cancelled run is saved as far as it got: 1000 series asked for and 400 done give a file of
  // 400.
  setup.series = run_->seriesDone();
  std::atomic<std::uint64_t> written{0};
  QProgressDialog dialog("Saving the reaction times\u2026", "Cancel", 0, static_cast<int>(setup.series), this);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(500);
  // Stands when no series was done: the job is skipped and the header alone is committed.
  BatchJob::State end = BatchJob::State::Finished;
  QString error;
  QString saveError;  // the message of a failed write, which names the file itself
  if (setup.series > 0) {
    // The same series again, from the same seed, written as they come: the
    // file is rtsim-batch's output for these series, held nowhere whole.
    BatchJob job(
        setup, [] { return makeWriter(BatchFormat::Csv, false); },
        [&](ChunkOutput& piece) {
          try {
            file->write(piece.text);
          } catch (const SaveFailed& failure) {
            // Kept before the exception goes on, because the failure branch below prefers this
            // message to the job's own error text.
            saveError = QString::fromStdString(failure.what());
            throw;
          }
          written += piece.reactions;
        },
        {});
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (dialog.wasCanceled()) job.cancel();
      if (job.state() != BatchJob::State::Running) {
        loop.quit();
        return;
      }
      // Only whole series count: 250 reactions written at 100 a series show as 2. The reactions
      // box starts at 1, so the divisor is not zero.
      dialog.setValue(static_cast<int>(written.load() / static_cast<std::uint64_t>(setup.reactions)));
    });
    poll.start(20);
    loop.exec();
    // The job's handler writes to file, saveError and written, which are locals here, so the job
    // must be over before they are read or go out of scope.
    job.wait();
    end = job.state();
    error = QString::fromStdString(job.error());
  }
  dialog.reset();
  // Cancelling is the user's own choice, so it ends without a message.
  if (end == BatchJob::State::Cancelled) {
    file->cancel();
    return false;
  }
  if (end == BatchJob::State::Failed) {
    file->cancel();
    showError(saveError.isEmpty() ? saveFailedMessage(path, error) : saveError);
    return false;
  }
  try {
    file->commit();
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

// Draws what the charts hold at the moment, so it also works while a run goes on. Returns false
// after telling of a failed save.
bool ManySeriesWindow::exportCharts(const QString& path) {
  // A name without a picture's extension is drawn as PNG.
  const ImageFormat format = imageFormatOf(path).value_or(ImageFormat::Png);
  try {
    ::exportCharts({meansChart(), histogramChart()}, path, format, ChartArrangement::SideBySide);
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}
