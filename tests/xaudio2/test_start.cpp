// The engine's start and stop: device choice, the format clamps, the logged steps and failures.

#include "sound_fixture.h"

// Runs the start once per row and checks which device was taken, the format it was opened with and
// the lines logged on the way. In the first row index 0 points at a 96000 Hz device, which is
// passed over for the 48000 Hz one, and that one is then opened at 44100.
TEST_F(SoundTest, DeviceChoice)
{
    struct Case
    {
        const char* what;
        std::vector<audio::DeviceDetails> list;
        // Value given to sound.device.index. It may lie past the end of the list: 5 with three
        // devices ends at the last, "c".
        int index;
        const char* chosen;
        // What the output must report after the clamps. They only lower a value: 96000 and 48000
        // become 44100, while 22050 stays as it is.
        int channels, rate;
        // Each of these must occur somewhere in the log; their order isn't checked.
        std::vector<const char*> lines;
    } cases[] = {
        {"the first above 48 kHz",
         {Device("fast", 96000, 2), Device("plain", 48000, 2)}, 0, "plain", 2, 44100,
         {"Would rather not use: Sample rate above 48000.", "Samples per second reduced to 44100."}},
        {"the index clamped",
         {Device("a", 44100, 2), Device("b", 44100, 2), Device("c", 44100, 2)}, 5, "c", 2, 44100, {}},
        {"a mono device",
         {Device("mono", 44100, 1), Device("stereo", 22050, 2)}, 0, "stereo", 2, 22050,
         {"Can't use: Number of channels < 2."}},
        {"none qualifies: the first, reduced",
         {Device("big", 96000, 8, 24)}, 0, "big", 6, 44100,
         {"Channels reduced to 5.1.", "Samples per second reduced to 44100.", "Bits per sample reduced to 16.",
          "Format:      44100 Hz, 6 channels, 16 bits, 0x1 type.", "ChannelMask: 0x63F"}},
    };
    for (const Case& c : cases)
    {
        // The devices and the index have to be in place before _Start(), which makes the choice.
        UseDevices(c.list);
        Variable("sound.device.index")->SetInt(c.index);
        TLogCapture log;
        m->_Start();
        ASSERT_NE(m->output, nullptr) << c.what;
        EXPECT_EQ(m->details.name, c.chosen) << c.what;
        EXPECT_EQ(m->output->GetChannels(), c.channels) << c.what;
        EXPECT_EQ(m->output->GetRate(), c.rate) << c.what;
        EXPECT_EQ(m->details.bits, 16) << c.what;
        EXPECT_TRUE(log.Contains(std::string("Device:     '") + c.chosen + "'")) << c.what;
        for (const char* line : c.lines)
            EXPECT_TRUE(log.Contains(line)) << c.what << ": " << line;
        // Entry 0 is logged as a candidate in every row, also where another device is chosen in
        // the end.
        EXPECT_TRUE(log.Contains("Candidate Device [0]: '" + c.list[0].name + "' [Format: ")) << c.what;
        // The rows share one manager, and a started engine ignores a further _Start(), so without
        // this stop the next row would still see the old device.
        m->_Stop();
    }
}

TEST_F(SoundTest, StartLogsItsStepsAndStopRefillsThePool)
{
    Pool(4);
    TLogCapture log;
    m->_Start();
    const char* steps[] = {"creating XAudio2 interface.", "getting device count.", "Device count: 1",
                           "getting device details.", "checking number of channels.", "creating mastering voice.",
                           "Initializing X3DAudio.", "Initializing reverb parameters.", "Reverb sample rate is 44100",
                           "creating reverb submix voice.", "creating reverb.", "setting effect chain for reverb.",
                           "setting output matrices on reverb voice.", "Releasing reverb creation interfaces."};
    // The position carries over from step to step, so the search for a step begins where the one
    // before was found. Other lines may lie between the steps, but a step logged too early is
    // missed and the search runs to the end.
    size_t at = 0;
    for (const char* step : steps)
    {
        while (at < log.lines.size() && log.lines[at].find(step) == std::string::npos)
            ++at;
        // This has to end the test, because the next check indexes the log with the position.
        ASSERT_LT(at, log.lines.size()) << "missing or out of order: " << step;
        // Both searches give the same position when the class name is followed by "::_Start(): ".
        // A line that names the class with another method gives npos on the left and a real
        // position on the right, and fails.
        EXPECT_EQ(log.lines[at].find("TXAudio2SoundManager::_Start(): "), log.lines[at].find("TXAudio2SoundManager")) << step;
    }
    EXPECT_TRUE(m->flags & kXAudio2Started);
    m->UpdateManager(0.02f);
    EXPECT_EQ(m->IsSoundActive(), 1);

    // A started engine is not started again; a stop leaves every sound free, in index order.
    audio::Output* output = m->output;
    m->_Start();
    EXPECT_EQ(m->output, output);
    // Emptied by hand, so that the four free sounds found below can only come from _Stop().
    m->freeList.Clear();
    m->_Stop();
    EXPECT_EQ(m->output, nullptr);
    EXPECT_EQ(m->IsSoundActive(), 0);
    ASSERT_EQ(m->freeList.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->freeList[i], i);
}

// Each row makes the start fail at a different step and expects the same result: no output, the
// step's error in the log, sound.enabled at 0 and the started flag clear.
TEST_F(SoundTest, StartFailuresDisableAudio)
{
    struct Case
    {
        const char* what;
        std::vector<audio::DeviceDetails> list;
        // Results the fake devices give back for the device count and for opening the output; 0
        // lets that step succeed. Rows with both at 0 fail because of their device list and log
        // 0xFFFFFFFF.
        audio::Result failCount, failOpen;
        const char* line;
    } cases[] = {
        {"no device", {}, 0, 0, "getting device details audio FAILED [0xFFFFFFFF]. Disabling audio."},
        {"no count", {Device("a", 44100, 2)}, 0xA0030001u, 0, "getting device count FAILED [0xA0030001]. Disabling audio."},
        {"a mono device alone", {Device("m", 44100, 1)}, 0, 0, "checking number of channels FAILED [0xFFFFFFFF]. Disabling audio."},
        {"no output", {Device("a", 44100, 2)}, 0, audio::kResultNoDevice,
         "creating mastering voice FAILED [0xA0020001]. Disabling audio."},
    };
    for (const Case& c : cases)
    {
        // The failed start of the row before set this to 0. Left so, the next start would end as
        // disabled and never reach the failure under test.
        Variable("sound.enabled")->SetInt(1);
        UseDevices(c.list);
        devices.failCount = c.failCount;
        devices.failOpen = c.failOpen;
        TLogCapture log;
        m->_Start();
        EXPECT_EQ(m->output, nullptr) << c.what;
        EXPECT_TRUE(log.Contains(std::string("TXAudio2SoundManager::_Start(): error: ") + c.line)) << c.what;
        EXPECT_EQ(Variable("sound.enabled")->GetValue().GetInt(), 0) << c.what;
        EXPECT_FALSE(m->flags & kXAudio2Started) << c.what;
    }
    devices.failCount = devices.failOpen = 0;
}

TEST_F(SoundTest, DisabledSoundStartsNothing)
{
    Data("beep", Tone(1, 0.1f), Group("/master"));
    WriteData();
    Pool(4);
    Variable("sound.enabled")->SetInt(0);
    TLogCapture log;
    m->_Start();
    EXPECT_TRUE(log.Contains("TXAudio2SoundManager::_Start(): Sound disabled."));
    EXPECT_EQ(m->IsSoundActive(), 0);
    // Both ways to play must give null while sound is off, and neither may take a sound from the
    // pool, which still counts 4 at the end.
    EXPECT_EQ(m->PlaySound(m->datas[0], nullptr, -1, 1), nullptr);
    EXPECT_EQ(m->PlaySoundWithParameters(m->datas[0], nullptr, 1, 0.5f, -1, 0), nullptr);
    m->UpdateManager(0.02f);
    EXPECT_EQ(m->IsSoundActive(), 0);
    EXPECT_EQ(m->freeList.GetCount(), 4);
}

TEST_F(SoundTest, DeviceListCommand)
{
    UseDevices({Device("First device", 44100, 2), Device("Second", 48000, 6)});
    TLogCapture unused;
    struct TLines : TCommandMethods
    {
        // Keeps a copy of each text, so the comparison at the end doesn't depend on the sender's
        // buffer.
        void OnCommandOutput(const char* text, int) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } out;
    TCommandMethods* previous = gCommandManager->GetListener();
    gCommandManager->SetListener(&out);
    gCommandManager->ExecuteLine("sound.device.list");  // no engine: nothing
    EXPECT_TRUE(out.lines.empty());
    m->_Start();
    gCommandManager->ExecuteLine("sound.device.list");
    // The listener is a local object, so the previous one must be back before this function
    // returns, or the command manager would keep a pointer to a destroyed object.
    gCommandManager->SetListener(previous);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"[0] First device", "[1] Second"}));
}
