// ostrel-bond-member: one bond member in a process of its own.
//
// It runs the bond sync service with its real 60 Hz timer over a stand-in state (a tree whose
// "edit" property commands change), reads one command per line from standard input on a reader
// thread, carries each out on the message thread, and answers with one line on standard output.
// The groups folder comes from OSTREL_BRAIN_GROUPS_DIR as for any member. End of input quits.
//
// Commands and answers:
//   start <kind> <revision> [groupId]      started <status> <groupId>
//   join <groupId> <kind> <revision>       joined <status>
//   leave                                  left
//   members                                members <count> <slot>:<kind>:<alive>:<stale>:<self> ...
//   groups                                 groups <count> <groupId>:<member count>:<name> ...
//   edit <text>                            edited
//   value                                  value <adopted count> <edit text>
//   request <code>                         requested
//   driven                                 driven <codes, comma-separated>
//   burst <n>                              burst <revisions published, comma-separated>
//   stall <ms>                             stalled           (the message thread sleeps: no beats)
//   hold-lock <groupId> <ms>               locked <held>, then unlocked after ms
//   quit                                   (exits; the service leaves its bond)

#include "Service/Bond/BrainSync.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace
{
class StandInHost : public Service::BrainSync::Host
{
public:
    std::uint64_t contentRevision() override { return revision; }
    juce::ValueTree captureSnapshot() override { return tree.createCopy(); }
    bool adoptBrainSnapshot (const juce::ValueTree& snapshot) override
    {
        if (! snapshot.hasType (tree.getType()))
            return false;
        tree = snapshot.createCopy();
        ++revision;
        ++adopted;
        return true;
    }
    void exchangeTransport (Service::BrainSync::Bus&) override {}
    void exchangeKeys (Service::BrainSync::Bus&) override {}
    bool driveHostTransport (int code) override
    {
        driven.add (juce::String (code));
        return true;
    }
    void reviewMembership() override {}

    juce::ValueTree tree { "Ostrel" };
    std::uint64_t revision = 1;
    int adopted = 0;
    juce::StringArray driven;
};

void answer (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

class Member
{
public:
    void handle (const juce::String& line)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        const auto command = words[0];

        if (command == "start")
        {
            const auto id = words.size() > 3 ? Service::tokenFromText (words[3]).value_or (Service::BondToken {}) : Service::BondToken {};
            const int status = sync.start ("Bond", words[1].getIntValue(), "member", id, (std::uint64_t) words[2].getLargeIntValue());
            answer ("started " + juce::String (status) + " " + Service::dashedTokenString (sync.connection().groupId));
        }
        else if (command == "join")
        {
            const auto id = Service::tokenFromText (words[1]).value_or (Service::BondToken {});
            answer ("joined " + juce::String (sync.join (id, words[2].getIntValue(), "member", (std::uint64_t) words[3].getLargeIntValue())));
        }
        else if (command == "leave")
        {
            sync.disconnect();
            answer ("left");
        }
        else if (command == "members")
        {
            juce::String text;
            const auto list = sync.members();
            for (const auto& m : list)
                text << " " << m.slot << ":" << (int) m.kind << ":" << (int) m.alive << ":" << (int) m.stale << ":" << (int) m.self;
            answer ("members " + juce::String ((int) list.size()) + text);
        }
        else if (command == "groups")
        {
            juce::String text;
            const auto groups = Service::BrainSync::listGroups (0);
            for (const auto& g : groups)
                text << " " << Service::dashedTokenString (g.groupId) << ":" << g.memberCount << ":" << g.name;
            answer ("groups " + juce::String ((int) groups.size()) + text);
        }
        else if (command == "edit")
        {
            host.tree.setProperty ("edit", words[1], nullptr);
            ++host.revision;
            answer ("edited");
        }
        else if (command == "value")
        {
            answer ("value " + juce::String (host.adopted) + " " + host.tree["edit"].toString());
        }
        else if (command == "request")
        {
            sync.requestTransport (words[1].getIntValue());
            answer ("requested");
        }
        else if (command == "driven")
        {
            answer ("driven " + host.driven.joinIntoString (","));
        }
        else if (command == "burst")
        {
            // Publications one after another, as fast as the publishing interval allows, each
            // answered by the revision it got.
            juce::StringArray published;
            for (int i = 0; i < words[1].getIntValue(); ++i)
            {
                host.tree.setProperty ("edit", juce::String (juce::Time::getMillisecondCounter()) + "-" + juce::String (i), nullptr);
                ++host.revision;
                const auto before = sync.lastPublishedRevision();
                for (int attempt = 0; attempt < 100 && sync.lastPublishedRevision() == before; ++attempt)
                {
                    juce::Thread::sleep (Service::BrainSync::publishIntervalMs + 1);
                    sync.timerCallback();
                }
                published.add (juce::String (sync.lastPublishedRevision()));
            }
            answer ("burst " + published.joinIntoString (","));
        }
        else if (command == "stall")
        {
            juce::Thread::sleep (words[1].getIntValue());
            answer ("stalled");
        }
        else if (command == "hold-lock")
        {
            const auto id = Service::tokenFromText (words[1]).value_or (Service::BondToken {});
            const Service::BrainSync::BondLock lock (id);
            answer ("locked " + juce::String ((int) lock.held()));
            juce::Thread::sleep (words[2].getIntValue());
            answer ("unlocked");
        }
        else if (command == "quit")
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
        else
        {
            answer ("unknown " + command);
        }
    }

private:
    StandInHost host;
    Service::BrainSync sync { &host };
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    auto member = std::make_unique<Member>();

    std::thread reader ([&member] {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const auto text = juce::String::fromUTF8 (line.c_str()).trim();
            juce::MessageManager::callAsync ([&member, text] { member->handle (text); });
            if (text == "quit")
                return;
        }
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    member.reset();
    reader.detach(); // it may still wait for a line that never comes
    std::fflush (stdout);
    std::_Exit (0);
}
