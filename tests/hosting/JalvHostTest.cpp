// Runs the built LV2 bundle in jalv, a host we did not write, on a JACK server with
// the dummy backend that the test starts and stops itself. A source client feeds a
// steady three-tone signal to jalv and, unchanged, to a sink client, which compares
// what jalv returns with the dry signal sample by sample in the same JACK cycle.
// jalv's generic editor (jalv.gtk3, on an X display the test starts) shows what the
// plug-in tells it; jalv's dump of that conversation shows which values it was told.

#include "tests/hosting/TestSignal.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

constexpr const char* kUri = "urn:vktaudio:korvanta";
constexpr int kJackSampleRate = 48000;

/** A program the test starts and later stops by its process id. */
class ChildProcess
{
public:
    /** Starts arguments[0] (looked up in PATH); stdout and stderr go to logFile. With
        withInput, the child's stdin is a pipe that stays open until the child stops. */
    ChildProcess (const std::vector<std::string>& arguments, const std::string& logFile, bool withInput)
    {
        int pipeEnds[2] = { -1, -1 };
        if (withInput && pipe (pipeEnds) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM); // no server or jalv outlives a crashed test
            if (withInput)
            {
                dup2 (pipeEnds[0], STDIN_FILENO);
                close (pipeEnds[1]);
            }

            const auto log = open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (log, STDOUT_FILENO);
            dup2 (log, STDERR_FILENO);

            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back (const_cast<char*> (argument.c_str()));
            argv.push_back (nullptr);

            execvp (argv[0], argv.data());
            _exit (127);
        }

        if (withInput)
        {
            close (pipeEnds[0]);
            input = pipeEnds[1];
        }
    }

    ~ChildProcess() { stop(); }

    bool running() const { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

    void send (const std::string& line) const
    {
        const auto text = line + "\n";
        ASSERT_EQ (write (input, text.data(), text.size()), (ssize_t) text.size()) << line;
    }

    /** Closes the input (jalv ends on that and writes out what it buffered), then
        SIGTERM if the program is still running, and SIGKILL five seconds later. */
    void stop()
    {
        if (pid <= 0)
            return;

        if (input >= 0)
        {
            close (std::exchange (input, -1));
            if (endsWithin (2s))
                return;
        }

        kill (pid, SIGTERM);
        if (endsWithin (5s))
            return;

        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    bool endsWithin (std::chrono::milliseconds timeout)
    {
        for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for (10ms);
        }
        return false;
    }

    pid_t pid = -1;
    int input = -1;
};

std::string readFile (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (20ms);
    }
    return condition();
}

/** An X display of the test's own, for jalv's editor. Xvfb chooses a free display
    number and writes it on a line of its own to its log. */
class VirtualDisplay
{
public:
    explicit VirtualDisplay (const std::string& logFile)
        : log (logFile),
          server ({ "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24" }, logFile, false)
    {
        waitFor ([this]
                 {
                     std::istringstream lines (readFile (log));
                     for (std::string line; std::getline (lines, line);)
                         if (! line.empty() && line.find_first_not_of ("0123456789") == std::string::npos)
                             name = ":" + line;
                     return ! name.empty(); },
                 20s);
    }

    ~VirtualDisplay()
    {
        server.stop();
        std::remove (log.c_str());
    }

    std::string name; // such as ":1", empty if Xvfb did not start

private:
    std::string log;
    ChildProcess server;
};

/** The value jalv's editor was last told for each of the plug-in's properties, by name:
    the patch:Set messages in the "Plugin => UI" part of jalv's dump. */
std::map<std::string, float> valuesToldToEditor (const std::string& dump, const std::string& uri)
{
    static const std::regex setMessage (R"(## Plugin => UI \(\d+ bytes\) ##[^#]*?a patch:Set[^#]*?patch:property <([^>]*)>[^#]*?patch:value "?([-+0-9.eE]+))");
    std::map<std::string, float> values;

    for (std::sregex_iterator it (dump.begin(), dump.end(), setMessage), end; it != end; ++it)
        if (const auto property = (*it)[1].str(); property.rfind (uri + ":", 0) == 0)
            values[property.substr (uri.size() + 1)] = std::stof ((*it)[2].str());

    return values;
}

/** The state jalv loads with -l: a folder with a manifest and the plug-in's state, which
    holds the framework's saved-state string (its own base-64 form of the state block). */
void writeJalvState (const std::string& folder, const std::string& uri, const std::string& stateBlock)
{
    // The framework's base 64: the size, a dot, then the bits in little-endian order, six a character.
    static const char digits[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (stateBlock.size()) + ".";
    for (size_t character = 0; character < (stateBlock.size() * 8 + 5) / 6; ++character)
    {
        int value = 0;
        for (size_t bit = 0; bit < 6; ++bit)
            if (const auto position = character * 6 + bit; position / 8 < stateBlock.size())
                value |= (((unsigned char) stateBlock[position / 8] >> (position % 8)) & 1) << bit;
        text += digits[value];
    }

    mkdir (folder.c_str(), 0755);
    std::ofstream (folder + "/manifest.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                                "<state.ttl> a pset:Preset ; lv2:appliesTo <"
                                             << uri << "> ; rdfs:seeAlso <state.ttl> .\n";
    std::ofstream (folder + "/state.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                             "<> a pset:Preset ; lv2:appliesTo <"
                                          << uri << "> ;\n"
                                                    "    state:state [ <"
                                          << uri << ":StateString> \"" << text << "\" ] .\n";
}

/** What the sink measured over one stretch of audio. */
struct Measurement
{
    double dryRms = 0.0, wetRms = 0.0;
    float largestDifference = 0.0f; // between wet and dry samples

    double gainDecibels() const { return 20.0 * std::log10 (wetRms / dryRms); }
};

/** One JACK client with the source's two outputs and the sink's four inputs. The
    source writes before jalv runs and the sink reads after it, so dry and wet
    samples of a cycle belong together. */
class SourceAndSink
{
public:
    explicit SourceAndSink (const std::string& serverName)
    {
        const auto options = (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName);
        source = jack_client_open ("korvanta-source", options, nullptr, serverName.c_str());
        sink = jack_client_open ("korvanta-sink", options, nullptr, serverName.c_str());

        if (source == nullptr || sink == nullptr)
            return;

        for (int c = 0; c < 2; ++c)
        {
            const auto index = std::to_string (c + 1);
            outputs[c] = jack_port_register (source, ("out_" + index).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            dry[c] = jack_port_register (sink, ("dry_" + index).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            wet[c] = jack_port_register (sink, ("wet_" + index).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }

        jack_set_process_callback (source, generateCallback, this);
        jack_set_process_callback (sink, measureCallback, this);
        ready = jack_activate (source) == 0 && jack_activate (sink) == 0;

        for (int c = 0; c < 2 && ready; ++c)
        {
            const auto index = std::to_string (c + 1);
            ready = jack_connect (sink, ("korvanta-source:out_" + index).c_str(), ("korvanta-sink:dry_" + index).c_str()) == 0;
        }
    }

    ~SourceAndSink()
    {
        for (auto* client : { sink, source })
            if (client != nullptr)
                jack_client_close (client);
    }

    /** Wires source → jalv → sink, once jalv has registered its ports and is running. */
    bool connectJalv (const std::string& jalvName)
    {
        const auto connect = [] (jack_client_t* client, const std::string& from, const std::string& to)
        {
            const auto result = jack_connect (client, from.c_str(), to.c_str());
            return result == 0 || result == EEXIST;
        };

        return waitFor ([&]
                        {
                            bool connected = true;
                            for (const auto* index : { "1", "2" })
                                connected = connect (source, std::string ("korvanta-source:out_") + index, jalvName + ":audio_in_" + index)
                                            && connect (sink, jalvName + ":audio_out_" + index, std::string ("korvanta-sink:wet_") + index)
                                            && connected;
                            return connected; },
                        20s);
    }

    /** Lets changes settle for a moment, then measures half a second. */
    Measurement measureNext()
    {
        std::this_thread::sleep_for (300ms);
        framesLeft = kJackSampleRate / 2;
        sumDry = sumWet = 0.0;
        largest = 0.0f;
        count = 0;
        state.store (State::measuring, std::memory_order_release);

        const auto done = waitFor ([&]
                                   { return state.load (std::memory_order_acquire) == State::done; },
                                   10s);
        EXPECT_TRUE (done) << "the JACK cycle stopped running";
        if (! done)
            return {};

        return { std::sqrt (sumDry / (double) count), std::sqrt (sumWet / (double) count), largest };
    }

    bool ready = false;

private:
    enum class State
    {
        idle,
        measuring,
        done
    };

    static int generateCallback (jack_nframes_t n, void* self) { return static_cast<SourceAndSink*> (self)->generate (n); }
    static int measureCallback (jack_nframes_t n, void* self) { return static_cast<SourceAndSink*> (self)->measure (n); }

    int generate (jack_nframes_t n)
    {
        constexpr double twoPi = 6.283185307179586;
        // Peaks at -15 dBFS, below the default thresholds: no band compresses, so the output
        // level settles at once and depends on the settings alone.
        constexpr double kLevel = 0.25;

        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (outputs[c], n));
            for (jack_nframes_t i = 0; i < n; ++i)
            {
                const auto t = (double) ((position + i) % (jack_nframes_t) kJackSampleRate) / kJackSampleRate;
                out[i] = (float) (kLevel * (0.4 * std::sin (twoPi * 100.0 * t) + 0.2 * std::sin (twoPi * 1000.0 * t + c) + 0.1 * std::sin (twoPi * 8000.0 * t)));
            }
        }

        position += n;
        return 0;
    }

    // Written only by the sink's callback while measuring; read by the test after done.
    int measure (jack_nframes_t n)
    {
        if (state.load (std::memory_order_acquire) != State::measuring)
            return 0;

        for (int c = 0; c < 2; ++c)
        {
            const auto* d = static_cast<const float*> (jack_port_get_buffer (dry[c], n));
            const auto* w = static_cast<const float*> (jack_port_get_buffer (wet[c], n));

            for (jack_nframes_t i = 0; i < n; ++i)
            {
                sumDry += (double) d[i] * d[i];
                sumWet += (double) w[i] * w[i];
                largest = std::max (largest, std::abs (w[i] - d[i]));
            }
        }

        count += 2 * (long) n;
        framesLeft -= (long) n;

        if (framesLeft <= 0)
            state.store (State::done, std::memory_order_release);

        return 0;
    }

    jack_client_t *source = nullptr, *sink = nullptr;
    jack_port_t *outputs[2] {}, *dry[2] {}, *wet[2] {};
    jack_nframes_t position = 0; // the source's callback only
    std::atomic<State> state { State::idle };
    double sumDry = 0.0, sumWet = 0.0;
    float largest = 0.0f;
    long count = 0, framesLeft = 0;
};

/** A JACK server on the dummy backend, named after this process so tests can run side by side. */
class JalvHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        serverName = "korvanta-test-" + std::to_string (getpid());
        setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1); // for jalv
        setenv ("JACK_NO_START_SERVER", "1", 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

        // Not real-time, and a long client timeout: a busy test machine must not drop clients.
        // Synchronous, so every cycle runs the whole graph in order however late it gets.
        server = new ChildProcess ({ "jackd", "--no-realtime", "--sync", "--name", serverName, "--timeout", "10000",
                                     "-d", "dummy", "--rate", std::to_string (kJackSampleRate), "--period", "256" },
                                   serverName + ".log", false);
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        std::remove ((serverName + ".log").c_str());
    }

    void SetUp() override
    {
        // libjack reports every failed connection while the server starts; the log says enough.
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});
        ASSERT_TRUE (waitFor ([]
                              {
            jack_status_t status;
            auto* probe = jack_client_open ("korvanta-probe", (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName.c_str());
            if (probe != nullptr)
                jack_client_close (probe);
            return probe != nullptr; },
                              20s))
            << readFile (serverName + ".log");

        clients = std::make_unique<SourceAndSink> (serverName);
        ASSERT_TRUE (clients->ready);
    }

    void TearDown() override
    {
        jalv.reset();
        clients.reset();
        std::remove (jalvLog().c_str());
    }

    /** Starts jalv with these options before the plug-in's URI and wires it up. */
    void startJalv (const std::vector<std::string>& options)
    {
        // A new name each time: the server may still be removing the previous jalv.
        static int numStarted = 0;
        const auto name = "korvanta-jalv-" + std::to_string (++numStarted);
        std::vector<std::string> arguments { "jalv", "-x", "-n", name };
        arguments.insert (arguments.end(), options.begin(), options.end());
        arguments.push_back (kUri);

        jalv = std::make_unique<ChildProcess> (arguments, jalvLog(), true);
        ASSERT_TRUE (clients->connectJalv (name)) << readFile (jalvLog());
    }

    /** Starts jalv's generic editor on the display with these options and wires it up. */
    void startEditor (const VirtualDisplay& display, const std::vector<std::string>& options)
    {
        static int numStarted = 0;
        const auto name = "korvanta-editor-" + std::to_string (++numStarted);
        std::vector<std::string> arguments { "jalv.gtk3", "--display=" + display.name, "--generic-ui", "--dump",
                                             "--exact-jack-name", "--jack-name", name };
        arguments.insert (arguments.end(), options.begin(), options.end());
        arguments.push_back (kUri);

        jalv = std::make_unique<ChildProcess> (arguments, jalvLog(), true);
        ASSERT_TRUE (clients->connectJalv (name)) << readFile (jalvLog());
    }

    /** What the editor should have been told: the defaults, with these values on top. */
    static std::map<std::string, float> defaultsWith (const std::map<std::string, float>& changes)
    {
        std::map<std::string, float> values;
        for (size_t i = 0; i < korvanta::hosting::kParameterNames.size(); ++i)
            values[korvanta::hosting::kParameterNames[i]] = korvanta::hosting::kDefaults[i];
        for (const auto& [name, value] : changes)
            values[name] = value;
        return values;
    }

    /** Stops jalv and compares what its editor was told with the expected values. */
    void expectEditorToldValues (const std::map<std::string, float>& expected)
    {
        jalv->stop(); // jalv writes its dump when it ends
        const auto dump = readFile (jalvLog());
        const auto told = valuesToldToEditor (dump, kUri);

        EXPECT_EQ (told.size(), expected.size()) << dump;
        for (const auto& [name, value] : expected)
        {
            const auto found = told.find (name);
            if (found == told.end())
                ADD_FAILURE() << "the editor was not told " << name;
            else
                EXPECT_NEAR (found->second, value, 1.0e-5f) << name; // the dump prints six digits
        }
    }

    std::string jalvLog() const { return serverName + "-jalv.log"; }

    /** The symbol jalv gives a property: its URI's last parts, joined by underscores. */
    static std::string property (const std::string& name) { return "vktaudio_korvanta_" + name; }

    static inline std::string serverName;
    static inline ChildProcess* server = nullptr;
    std::unique_ptr<SourceAndSink> clients;
    std::unique_ptr<ChildProcess> jalv;
};
} // namespace

// jalv names each property by its URI's last parts; -c sets it at start-up (with -s, so
// jalv hands the values to the plug-in). Its console sets control ports, such as the
// "enabled" port, while running ("SYMBOL = VALUE").
TEST_F (JalvHostTest, LoadsTheBundleAndListsEveryProperty)
{
    startJalv ({});
    EXPECT_GT (clients->measureNext().largestDifference, 0.001f) << "the plug-in processes";

    jalv->send ("controls");
    jalv->stop(); // jalv writes its console output when it ends

    const auto log = readFile (jalvLog());
    for (const auto* name : korvanta::hosting::kParameterNames)
        EXPECT_NE (log.find (property (name) + " = "), std::string::npos) << name << "\n"
                                                                          << log;
}

TEST_F (JalvHostTest, LevelSetOnTheCommandLineChangesTheOutputLevel)
{
    // Level is the last gain in the signal path: 0.5 is 0 dB, 0.8 is +9 dB (30 dB over the range).
    startJalv ({ "-s", "-c", property ("Level") + "=0.5" });
    const auto unity = clients->measureNext();
    jalv.reset();

    startJalv ({ "-s", "-c", property ("Level") + "=0.8" });
    const auto raised = clients->measureNext();

    // The detectors keep settling for a while, and each jalv starts at its own moment: 0.1 dB.
    EXPECT_NEAR (raised.gainDecibels() - unity.gainDecibels(), 9.0, 0.1) << readFile (jalvLog());
}

TEST_F (JalvHostTest, EnabledPortBypassesAndProcessingResumes)
{
    startJalv ({});
    jalv->send ("enabled = 0");
    EXPECT_EQ (clients->measureNext().largestDifference, 0.0f) << "enabled = 0 passes the input through";

    jalv->send ("enabled = 1");
    EXPECT_GT (clients->measureNext().largestDifference, 0.001f) << "enabled = 1 processes again\n"
                                                                 << readFile (jalvLog());
}

TEST_F (JalvHostTest, BypassPropertyBypassesWhateverTheEnabledPortDoes)
{
    startJalv ({ "-s", "-c", property ("Bypass") + "=1" });
    EXPECT_EQ (clients->measureNext().largestDifference, 0.0f) << "the Bypass property passes the input through";

    jalv->send ("enabled = 0");
    EXPECT_EQ (clients->measureNext().largestDifference, 0.0f);

    jalv->send ("enabled = 1");
    EXPECT_EQ (clients->measureNext().largestDifference, 0.0f) << "the enabled port leaves the Bypass property alone\n"
                                                               << readFile (jalvLog());
}

// jalv's generic editor asks for every value with patch:Get when it opens; the plug-in
// also reports them when it starts to run. Level, set on the command line, reaches the
// audio and comes back to the editor with the rest.
TEST_F (JalvHostTest, GenericEditorIsToldTheValuesThePluginRuns)
{
    VirtualDisplay display (serverName + "-xvfb.log");
    ASSERT_FALSE (display.name.empty()) << "Xvfb did not start";

    startEditor (display, { "-c", property ("Level") + "=0.8" });
    EXPECT_GT (clients->measureNext().largestDifference, 0.001f) << "the plug-in processes";

    expectEditorToldValues (defaultsWith ({ { "Level", 0.8f } }));
    EXPECT_NE (readFile (jalvLog()).find ("a patch:Get"), std::string::npos) << "the editor asks for the values";
}

// A state saved by the renderer (the same saved-state block every format stores), loaded by jalv.
TEST_F (JalvHostTest, GenericEditorIsToldTheValuesOfALoadedState)
{
    const auto stateFile = serverName + ".state";
    const auto command = std::string (KORVANTA_RENDER) + " --set Drive=0.7 --set Tape=0 --set Level=0.6 --save-state " + stateFile;
    ASSERT_EQ (std::system (command.c_str()), 0) << command;
    const auto stateFolder = serverName + "-state";
    writeJalvState (stateFolder, kUri, readFile (stateFile));

    VirtualDisplay display (serverName + "-xvfb.log");
    ASSERT_FALSE (display.name.empty()) << "Xvfb did not start";
    startEditor (display, { "-l", stateFolder });
    clients->measureNext();

    expectEditorToldValues (defaultsWith ({ { "Drive", 0.7f }, { "Tape", 0.0f }, { "Level", 0.6f } }));

    for (const auto& file : { stateFile, stateFolder + "/manifest.ttl", stateFolder + "/state.ttl", stateFolder })
        std::remove (file.c_str());
}
