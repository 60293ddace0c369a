-- Run by tests/hosting/ardour-check.sh through ardour7-lua (Ardour 7, headless, Dummy backend).
--   ardour7-lua ardour-check.lua create SESSION_DIR FORMAT BYPASS [NAME=VALUE ...]
--     adds Korvanta (FORMAT: LV2, VST3 or VST2) to a stereo track; for LV2 prints the
--     value Ardour shows for each property once the plug-in runs, with its default
--     ("inserted NAME VALUE DEFAULT"); records three seconds of the Dummy backend's
--     "Sine Sweep Swell" input, sets the parameters (LV2 properties through Ardour's
--     automation controls for them), deactivates the plug-in when BYPASS is "bypass",
--     and saves the session.
--   ardour7-lua ardour-check.lua show SESSION_DIR
--     loads the saved session, lets it run a second, and prints each Korvanta parameter
--     as Ardour shows it ("NAME VALUE"), and for LV2 also each input control port by
--     its port number ("port NAME VALUE", such as the "enabled" port).
--   ardour7-lua ardour-check.lua presets SESSION_DIR NAME...
--     loads the saved session and prints, for each NAME, the preset of that name in its
--     Korvanta's preset list, as the plug-in window's preset menu shows it ("listed
--     NAME|URI|user" or "listed NAME|URI|factory", or "missing NAME"), then each preset
--     Ardour's plug-in selector lists for it ("selector LABEL|URI").
--   ardour7-lua ardour-check.lua preset SESSION_DIR LABEL
--     loads the saved session, loads the preset Ardour lists as LABEL into its Korvanta,
--     as a user does from the plug-in's preset menu, and saves the session.

local mode, dir = arg[1], arg[2]
local sessionName = "korvanta"

AudioEngine:set_backend ("None (Dummy)", "", "")

-- The LV2 plug-in's properties (patch:writable) as Ardour's automation controls, by name.
-- Ardour keys them by the URID of the property's URI, which its Lua does not map, and
-- does not list them among the automatable parameters; it maps the URIs one after the
-- other as it loads the plug-in. Asking about a number it has not given out crashes it:
-- count up from 1 and stop at the first number after the properties.
-- Its Lua does not name that automation type either: the one after PluginAutomation.
local pluginPropertyAutomation = ARDOUR.AutomationType.PluginAutomation + 1
assert (ARDOUR.AutomationType.SoloAutomation == pluginPropertyAutomation + 1, "Ardour's automation types have changed")

local function propertyControls (plugin)
	local automatable = plugin:to_automatable ()
	local controls, names = {}, {}
	for urid = 1, 1000 do
		local control = automatable:automation_control (Evoral.Parameter (pluginPropertyAutomation, 0, urid), false)
		if not control:isnil () then
			-- Ardour names the control after the property's URI: "property-urn:...:Drive".
			local name = control:name ():match (":(%w+)$")
			controls[name] = control
			names[#names + 1] = name
		elseif #names > 0 then
			break
		end
	end
	table.sort (names)
	return controls, names
end

local function korvantaOn (session)
	for route in session:get_routes ():iter () do
		local processor = route:nth_plugin (0)
		if not processor:isnil () then
			return route, processor
		end
	end
end

if mode == "create" then
	local format, bypass = arg[3], arg[4]
	AudioEngine:set_device_name ("Sine Sweep Swell")
	local session = create_session (dir, sessionName, 48000)
	assert (session, "cannot create a session in " .. dir)

	local track = session:new_audio_track (2, 2, nil, 1, "Korvanta " .. format,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

	local kinds = {
		LV2 = { "urn:vktaudio:korvanta", ARDOUR.PluginType.LV2 },
		VST3 = { "Korvanta", ARDOUR.PluginType.VST3 },
		VST2 = { "Korvanta", ARDOUR.PluginType.LXVST },
	}
	local plugin = ARDOUR.LuaAPI.new_plugin (session, kinds[format][1], kinds[format][2], "")
	assert (not plugin:isnil (), "Ardour does not find Korvanta as " .. format)
	assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot add the plug-in")

	local insert = plugin:to_insert ():plugin (0)
	local properties, propertyNames = propertyControls (plugin)
	if format == "LV2" then
		-- What Ardour shows once the plug-in has run a few blocks, before anything is set.
		ARDOUR.LuaAPI.usleep (500000)
		for _, name in ipairs (propertyNames) do
			local control = properties[name]
			print (string.format ("inserted %s %.6f %.6f", name, control:get_value (), control:desc ().normal))
		end
	end

	for i = 5, #arg do
		local name, value = arg[i]:match ("^(%w+)=([%d.]+)$")
		if format == "LV2" then
			assert (properties[name], "LV2 has no property " .. tostring (name))
			properties[name]:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
		else
			local index
			for p = 0, insert:parameter_count () - 1 do
				if insert:parameter_is_input (p) and insert:parameter_label (p) == name then
					index = p
				end
			end
			assert (index, format .. " has no parameter " .. tostring (name))
			assert (ARDOUR.LuaAPI.set_processor_param (plugin, index, tonumber (value)), "cannot set " .. name)
		end
	end

	if bypass == "bypass" then
		plugin:deactivate ()
	end

	-- Plays what was recorded, never the live input.
	track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	session:maybe_enable_record (false)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (3000000)
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1000000)
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

	assert (track:playlist ():region_list ():size () == 1, "nothing was recorded")
	-- Ardour fades every region in and out, and fades in whenever playback starts; the
	-- comparison wants the plug-in alone: no region fades, and one second of silence in
	-- front of the region, where the start-up fade does nothing.
	local lead = 48000
	for region in track:playlist ():region_list ():iter () do
		local audio = region:to_audioregion ()
		audio:set_fade_in_active (false)
		audio:set_fade_out_active (false)
		region:set_position (Temporal.timepos_t (lead))
		local range = session:locations ():session_range_location ()
		range:set (Temporal.timepos_t (0), Temporal.timepos_t (lead + region:length ():samples ()))
	end
	session:save_state ("", false, false, false, false, false)
	close_session ()
elseif mode == "show" then
	local session = load_session (dir, sessionName)
	assert (session, "cannot load the session in " .. dir)
	local _, plugin = korvantaOn (session)
	assert (plugin, "the reloaded session has no Korvanta")
	-- The plug-in reports its restored values as it runs.
	ARDOUR.LuaAPI.usleep (1000000)
	local insert = plugin:to_insert ():plugin (0)
	print ("active " .. tostring (plugin:active ()))
	if insert:get_info ().type == ARDOUR.PluginType.LV2 then
		local properties, names = propertyControls (plugin)
		for _, name in ipairs (names) do
			print (string.format ("%s %.6f", name, properties[name]:get_value ()))
		end
		-- Port numbers count the audio and atom ports too; Ardour's automation controls for
		-- ports take them, where ARDOUR.LuaAPI.get_processor_param counts controls only.
		for p = 0, insert:parameter_count () - 1 do
			if insert:parameter_is_control (p) and insert:parameter_is_input (p) then
				local param = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, p)
				local value = plugin:to_automatable ():automation_control (param, false):get_value ()
				print (string.format ("port %s %.6f", insert:parameter_label (p), value))
			end
		end
	else
		-- VST3 and VST2 number their parameters as Ardour numbers controls.
		for p = 0, insert:parameter_count () - 1 do
			if insert:parameter_is_input (p) then
				print (insert:parameter_label (p) .. " " .. string.format ("%.6f", ARDOUR.LuaAPI.get_processor_param (plugin, p)))
			end
		end
	end
	close_session ()
elseif mode == "presets" or mode == "preset" then
	local session = load_session (dir, sessionName)
	assert (session, "cannot load the session in " .. dir)
	local _, plugin = korvantaOn (session)
	assert (plugin, "the session has no Korvanta")
	local insert = plugin:to_insert ():plugin (0)
	if mode == "presets" then
		for i = 3, #arg do
			local preset = insert:preset_by_label (arg[i])
			if preset then
				print (string.format ("listed %s|%s|%s", preset.label, preset.uri, preset.user and "user" or "factory"))
			else
				print ("missing " .. arg[i])
			end
		end
		for preset in insert:get_info ():get_presets (false):iter () do
			print (string.format ("selector %s|%s", preset.label, preset.uri))
		end
	else
		local label = arg[3]
		local preset = insert:preset_by_label (label)
		assert (preset, "Ardour lists no preset " .. tostring (label))
		assert (insert:load_preset (preset), "Ardour could not load the preset " .. label)
		print ("loaded " .. label)
		ARDOUR.LuaAPI.usleep (500000)
		session:save_state ("", false, false, false, false, false)
	end
	close_session ()
else
	error ("usage: ardour-check.lua create DIR FORMAT BYPASS [NAME=VALUE ...] | show DIR | presets DIR | preset DIR LABEL")
end
