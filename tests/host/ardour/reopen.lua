local dir = os.getenv ("KELM_SESSION_DIR")
AudioEngine:set_backend ("None (Dummy)", "", "")
load_session (dir, "kelm")
assert (Session, "could not reopen the session in " .. dir)
local found = false
for r in Session:get_routes ():iter () do
  local i = 0
  while true do
    local proc = r:nth_plugin (i)
    if proc:isnil () then break end
    if proc:display_name () == "KelmReverb" then
      print ("reopened decay", ARDOUR.LuaAPI.get_processor_param (proc, 1))
      found = true
    end
    i = i + 1
  end
end
assert (found, "KelmReverb is not in the reopened session")
close_session ()
