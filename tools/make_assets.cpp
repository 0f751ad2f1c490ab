// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the desktop's sound clip and its loudspeaker picture:
//   make_assets <output folder>
// The clip is a short bell-like tune, PCM, 1 channel, 22,050 samples per
// second, 8 bits per sample, exactly 121,286 samples.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int SampleRate = 22050;
// At 22,050 samples per second this count is just over 5.5 seconds (22,050 × 5.5 = 121,275); being
// even, it also means the data chunk needs no pad byte.
constexpr int SampleCount = 121286;

struct Note
{
    double start; // seconds
    double frequency;
    double gain;
};

// A rising C major arpeggio that lands on a soft chord.
std::vector<Note> tune()
{
    return {
        {0.00, 523.25, 0.9}, {0.30, 659.25, 0.8}, {0.60, 783.99, 0.8}, {0.90, 1046.50, 0.7},
        {1.50, 783.99, 0.6}, {1.80, 880.00, 0.6}, {2.10, 1046.50, 0.7},
        {2.80, 523.25, 0.5}, {2.80, 659.25, 0.5}, {2.80, 783.99, 0.5}, {2.80, 1046.50, 0.4},
    };
}

std::vector<double> renderTune()
{
    // Each note is added into this buffer and rings on to the end of the clip rather than stopping
    // at the next note, so the final chord's notes overlap the earlier ones' tails.
    std::vector<double> mix(SampleCount, 0.0);
    for (const Note &note : tune()) {
        // A note's start time becomes a sample index, e.g. 1.50 s × 22,050 = 33,075.
        const int first = int(note.start * SampleRate);
        for (int i = first; i < SampleCount; ++i) {
            const double t = double(i - first) / SampleRate;
            // Linear attack reaching full level after 1/400 s (about 55 samples), multiplied by an
            // exponential decay; the attack avoids a click at each note's start.
            const double envelope = std::exp(-2.2 * t) * std::min(1.0, t * 400.0);
            // A bell: the fundamental with two quieter, faster-fading partials.
            const double w = 2 * std::numbers::pi * note.frequency * t;
            // The partials at 2.76× and 5.4× the fundamental decay at rates 3 and 5, faster than
            // the envelope's 2.2, so later samples are close to a pure sine.
            const double tone = std::sin(w) + 0.35 * std::exp(-3.0 * t) * std::sin(2.76 * w)
                + 0.2 * std::exp(-5.0 * t) * std::sin(5.4 * w);
            mix[size_t(i)] += note.gain * envelope * tone;
        }
    }
    // Fade the last quarter second so the clip ends without a click.
    const int fade = SampleRate / 4;
    // fade is 5,512 samples; at i = 0 the last sample is multiplied by 0, so the clip ends at
    // exact silence.
    for (int i = 0; i < fade; ++i)
        mix[size_t(SampleCount - 1 - i)] *= double(i) / fade;
    // Scaling to the peak puts every sample in [-0.85, 0.85], whatever the notes' summed gains.
    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    for (double &v : mix)
        v = v / peak * 0.85;
    return mix;
}

void appendLE32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLE16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

QByteArray waveFile()
{
    const std::vector<double> samples = renderTune();
    QByteArray data;
    data.reserve(SampleCount);
    // With |v| ≤ 0.85, 128 + v × 127 lies between about 20 and 236, so the byte never wraps.
    for (double v : samples) // 8-bit PCM is unsigned, silence at 128
        data.append(char(quint8(std::lround(128 + v * 127))));

    QByteArray out;
    out.append("RIFF");
    // RIFF size counts "WAVE" (4), the fmt header (8) and body (16), the data header (8), the data
    // and any pad byte: 36 + 121,286 = 121,322.
    appendLE32(out, quint32(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
    out.append("WAVEfmt ");
    appendLE32(out, 16);
    appendLE16(out, 1); // PCM
    appendLE16(out, 1); // channels
    appendLE32(out, SampleRate);
    // One channel of one byte per sample makes the byte rate equal the sample rate.
    appendLE32(out, SampleRate); // bytes per second
    appendLE16(out, 1);          // block align
    appendLE16(out, 8);          // bits per sample
    out.append("data");
    appendLE32(out, quint32(data.size()));
    out.append(data);
    if (data.size() & 1)
        out.append('\0');
    return out;
}

QImage loudspeaker()
{
    // Filled with opaque white, so the picture has no transparent background.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath speaker;
    speaker.moveTo(3, 12);
    speaker.lineTo(9, 12);
    speaker.lineTo(17, 5);
    speaker.lineTo(17, 27);
    speaker.lineTo(9, 20);
    speaker.lineTo(3, 20);
    speaker.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(70, 70, 90));
    p.drawPath(speaker);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 160), 1.8, Qt::SolidLine, Qt::RoundCap));
    for (int ring = 0; ring < 3; ++ring) {
        const double r = 4.0 + ring * 4.0;
        // Angles are in sixteenths of a degree; each arc spans ±45° about the centre (18, 16),
        // opening to the right of the cone, with radii 4, 8 and 12 staying inside the 32-pixel
        // image.
        p.drawArc(QRectF(18 - r, 16 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets <output folder>\n");
        return 2;
    }
    // The folder must already exist; filePath only joins names.
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QFile clip(folder.filePath(QStringLiteral("clip.wav")));
    // Stops at the first failure (open, write returning -1, or flush), and the picture is then not
    // attempted.
    if (!clip.open(QIODevice::WriteOnly) || clip.write(waveFile()) < 0 || !clip.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(clip.fileName()));
        return 1;
    }
    const QString picture = folder.filePath(QStringLiteral("loudspeaker.png"));
    if (!loudspeaker().save(picture)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(picture));
        return 1;
    }
    return 0;
}
