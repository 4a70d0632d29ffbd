# Helpers shared by the init scripts of plcnetEndpoint and deviceEndpoint.

# plc_management_digest_options <section>: appends the digest-authentication options of a section
# to the procd command. A password is never put on the command line, where every local user can
# read it (ps): it is turned into HA1 = MD5(user:realm:password), which the daemon takes with -H.
# The HA1 still shows there; it opens the API for this realm like the password does, but does not
# give the password itself away.
plc_management_digest_options() {
	local section="$1" username password realm ha1
	config_get username "$section" username
	config_get password "$section" password
	config_get realm "$section" realm
	config_get ha1 "$section" ha1
	[ -n "$username" ] || return 0
	if [ -n "$password" ]; then
		ha1="$(printf '%s:%s:%s' "$username" "$realm" "$password" | md5sum | cut -d ' ' -f 1)"
	fi
	if [ -z "$ha1" ]; then
		logger -t plc-management "section $section: username without password or ha1, authentication stays off"
		return 0
	fi
	procd_append_param command --username "$username" --realm "$realm" --ha1 "$ha1"
}

# plc_management_log_options <section>: appends the log level and the developer-log switch.
plc_management_log_options() {
	local section="$1" log_level developer_log
	config_get log_level "$section" log_level INFO
	config_get_bool developer_log "$section" developer_log 0
	procd_append_param command --log-level "$log_level"
	[ "$developer_log" -eq 1 ] && procd_append_param command --developer-log
	return 0
}
