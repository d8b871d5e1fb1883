/*
 * Turns the argument list into a SimOptions that starts from its defaults and takes over only what
 * was given. Numeric options live in one table that pairs each parser option with a function that
 * stores and checks its value, so a single loop handles them with one error message. Flags and
 * file names are read straight from the parser at the end. The options must be registered before
 * parsing.
 */
#include "sim/options.h"

#include <QCommandLineParser>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Ties an option to its destination. The stored function keeps a reference to that destination, so
// the table must not outlive the variables it fills.
struct NumberOption {
    QCommandLineOption option;
    std::function<bool(double)> store; // false when the value is out of range
};

} // namespace

// exitCode is written only where nullopt is returned: 2 for bad arguments, 0 after the help text.
// On success the caller's value stands.
std::optional<SimOptions> parseOptions(const QStringList &arguments, int &exitCode)
{
    SimOptions o;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Wheel-tracking controller simulator: opens a pseudo-terminal, prints 'PTY <path>' as the first line,\n"
        "sends 9-byte frames and obeys the controller commands. RUTLAB_TIME_SCALE speeds up all timing."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);

    auto positive = [](double v) { return v > 0; };
    auto nonNegative = [](double v) { return v >= 0; };
    auto any = [](double) { return true; };
    // The value name x makes the parser expect a value after the option. The target is written
    // before the check, so a rejected number is already in it; parseOptions then returns nullopt
    // and drops the half-filled result.
    auto number = [](const char *name, const char *text, double &target, auto check) {
        return NumberOption{QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text), QStringLiteral("x")),
                            [&target, check](double v) { target = v; return check(v); }};
    };
    // The table stores through double references, but these fields are integers in SimOptions, so
    // they are collected here and converted after the loop. seed begins at the default because it
    // is copied back even when the option is absent.
    double seed = o.seed, pauseAfter = 0, hangupAfter = 0;
    // The limits apply to given values only: pause-after accepts 0, which keeps the pause off,
    // while pause-at-run rejects 0 although its default is 0 and means off.
    const std::vector<NumberOption> numbers = {
        number("rate", "Frames per second (default 2).", o.rate, positive),
        number("temp", "Chamber temperature at start, deg C (default 59.5).", o.startTemp, any),
        number("room", "Room temperature, deg C (default 20).", o.roomTemp, any),
        number("heat-tau", "Time constant towards the set-point, s (default 300).", o.heatTau, positive),
        number("cool-tau", "Time constant towards room temperature, s (default 3600).", o.coolTau, positive),
        number("temp2-offset", "Temperature 2 minus temperature 1, deg C (default -0.2).", o.temp2Offset, any),
        number("temp-noise", "Temperature noise, standard deviation in deg C (default 0.02).", o.tempNoise, nonNegative),
        number("noise", "Rut depth noise, standard deviation in mm (default 0.005).", o.depthNoise, nonNegative),
        number("depth1", "Rut depth of specimen 1 after 60 min, mm (default 3.0).", o.curve1.depthAt60, nonNegative),
        number("exp1", "Power-law exponent of specimen 1 (default 0.4).", o.curve1.exponent, positive),
        number("rest1", "Displacement 1 on an untouched specimen, mm (default 1.5).", o.curve1.restMm, nonNegative),
        number("depth2", "Rut depth of specimen 2 after 60 min, mm; 0 = no second specimen (default 3.6).",
               o.curve2.depthAt60, nonNegative),
        number("exp2", "Power-law exponent of specimen 2 (default 0.35).", o.curve2.exponent, positive),
        number("rest2", "Displacement 2 on an untouched specimen, mm (default 2.0).", o.curve2.restMm, nonNegative),
        number("seed", "Seed of the noise and the faults (default 1).", seed, nonNegative),
        number("fault-rate", "Share of frames hit by a per-frame fault (default 0.2).", o.faultRate,
               [](double v) { return v > 0 && v <= 1; }),
        number("late-rest", "Write a share --fault-rate of the frames in two parts, the rest after this many ms of wall time.",
               o.lateRestMs, positive),
        number("pause-after", "Stop sending after N frames for --pause-for seconds.", pauseAfter, nonNegative),
        number("pause-for", "Length of that silence, s (default 10).", o.pauseSeconds, positive),
        number("pause-at-run", "Stop sending once the wheel has run this many s, for --pause-for seconds.", o.pauseAtRun,
               positive),
        number("drift-at", "Chamber fault from this many s of wheel running (default off).", o.driftAt, nonNegative),
        number("drift-for", "Length of the chamber fault, s.", o.driftSeconds, nonNegative),
        number("drift-by", "The chamber stands this many deg C off its control during the fault.", o.driftBy, any),
        number("hangup-after", "Close the line after N frames and exit.", hangupAfter, nonNegative),
    };
    for (const auto &n : numbers)
        parser.addOption(n.option);

    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Log received commands to FILE (default stdout)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption pathFile(QStringLiteral("path-file"), QStringLiteral("Also write the pty path to FILE."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Create a symlink PATH to the pty."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption stay(QStringLiteral("stay"), QStringLiteral("Keep running after the shutdown command."));
    const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("Random bytes between frames."));
    const QCommandLineOption split(QStringLiteral("split"), QStringLiteral("Write frames in two parts."));
    const QCommandLineOption pile(QStringLiteral("pile"), QStringLiteral("Write several frames at once."));
    const QCommandLineOption badStart(QStringLiteral("bad-start"), QStringLiteral("Some frames with a wrong start byte."));
    const QCommandLineOption highByte(QStringLiteral("high-byte"), QStringLiteral("Some readings with a high byte >= 128."));
    parser.addOptions({log, pathFile, link, stay, garbage, split, pile, badStart, highByte});

    // parse() reports an error through its return value, whereas process() would end the program
    // itself and take the exit code out of the caller's hands.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "rutlab-sim: %s\n", qPrintable(parser.errorText()));
        exitCode = 2;
        return std::nullopt;
    }
    // Tested before the positional arguments, so a stray word next to --help still gets the help
    // text.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        exitCode = 0;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "rutlab-sim: unexpected argument %s\n", qPrintable(parser.positionalArguments().first()));
        exitCode = 2;
        return std::nullopt;
    }
    for (const auto &n : numbers) {
        // An option that was not given is skipped, so its default survives.
        if (!parser.isSet(n.option))
            continue;
        const QString name = n.option.names().first();
        bool ok = false;
        const double v = parser.value(n.option).toDouble(&ok);
        if (!ok || !n.store(v)) {
            std::fprintf(stderr, "rutlab-sim: bad value for --%s: %s\n", qPrintable(name),
                         qPrintable(parser.value(n.option)));
            exitCode = 2;
            return std::nullopt;
        }
    }
    // The casts drop fractions: --pause-after 2.9 pauses after 2 frames, and 0.5 becomes 0, which
    // is off.
    o.seed = uint32_t(seed);
    o.pauseAfter = long(pauseAfter);
    o.hangupAfter = long(hangupAfter);
    o.logFile = parser.value(log);
    o.pathFile = parser.value(pathFile);
    o.linkPath = parser.value(link);
    o.stay = parser.isSet(stay);
    o.garbage = parser.isSet(garbage);
    o.split = parser.isSet(split);
    o.pile = parser.isSet(pile);
    o.badStart = parser.isSet(badStart);
    o.highByte = parser.isSet(highByte);
    return o;
}
