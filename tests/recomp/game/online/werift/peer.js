// An independent WebRTC peer (werift, in TypeScript on Node.js) that speaks
// our matchmaking server's protocol, for the interop test of the internet
// transport: the wire must stay standard WebRTC.
//
//   node peer.js host|join SERVER_URL BUILD [CODE]
//
// host registers a lobby and prints "code CODE"; join joins CODE. Either
// side prints "open LABEL" for each data channel that opens, and echoes
// every binary message back on the channel it came on.
const WebSocket = require("ws");
const { RTCPeerConnection } = require("werift");

const [role, url, build, code] = process.argv.slice(2);
const ws = new WebSocket(url);
let pc = null;

// Compact JSON with sorted member names, as the server expects.
function sorted(v) {
  if (Array.isArray(v)) return v.map(sorted);
  if (v && typeof v === "object") {
    const out = {};
    for (const k of Object.keys(v).sort()) out[k] = sorted(v[k]);
    return out;
  }
  return v;
}
const send = (msg) => ws.send(JSON.stringify(sorted(msg)));

function echo(channel) {
  channel.onopen = () => console.log("open " + channel.label);
  if (channel.readyState === "open") console.log("open " + channel.label);
  channel.onmessage = (e) => {
    if (typeof e.data !== "string") channel.send(e.data);
  };
}

function makePeer(token, offerer) {
  pc = new RTCPeerConnection({ iceServers: [] });
  pc.onicecandidate = ({ candidate }) => {
    if (!candidate || !candidate.candidate) return;
    send({ t: "signal", data: { type: "candidate", candidate: "a=" + candidate.candidate, mid: candidate.sdpMid || "0" } });
  };
  if (offerer) {
    echo(pc.createDataChannel("tandry-ctl-" + token, { ordered: true }));
    echo(pc.createDataChannel("tandry-st-" + token, { ordered: false, maxRetransmits: 0 }));
    pc.createOffer()
      .then((o) => pc.setLocalDescription(o))
      .then(() => describe());
  } else {
    pc.ondatachannel = ({ channel }) => echo(channel);
  }
}

function describe() {
  const d = pc.localDescription;
  send({ t: "signal", data: { type: "description", sdpType: d.type, sdp: d.sdp } });
}

async function signal(data) {
  if (!pc) return;
  if (data.type === "description") {
    await pc.setRemoteDescription({ type: data.sdpType, sdp: data.sdp });
    if (data.sdpType === "offer") {
      await pc.setLocalDescription(await pc.createAnswer());
      describe();
    }
  } else if (data.type === "candidate") {
    const line = data.candidate.startsWith("a=") ? data.candidate.slice(2) : data.candidate;
    await pc.addIceCandidate({ candidate: line, sdpMid: data.mid || "0" });
  }
}

ws.on("open", () => {
  if (role === "host")
    send({ t: "host", proto: 1, game: "GQVE01", name: "werift", build, public: false, password: false });
  else send({ t: "join", proto: 1, game: "GQVE01", build, code });
});
ws.on("message", (text) => {
  const msg = JSON.parse(text.toString());
  if (msg.t === "hosted") console.log("code " + msg.code);
  else if (msg.t === "joined") makePeer(msg.token, true);
  else if (msg.t === "peer-joined") makePeer(msg.token, false);
  else if (msg.t === "signal") signal(msg.data).catch((e) => console.log("signal error " + e));
  else if (msg.t === "error") console.log("error " + msg.error);
});
ws.on("close", () => process.exit(0));
